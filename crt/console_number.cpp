// Number text of the console: formatting and token parsing.
//
// Formatting works on the exact value of the 80-bit number, taken apart bit by
// bit, with integer arithmetic only: no FPU instruction touches the value, so a
// NaN cannot trap and no binary rounding creeps in.
//
// The rounding rule, in two steps on the exact decimal expansion:
//   1. Keep 18 significant digits; if the 19th is 5 or more, round the
//      magnitude up (half away from zero). Later digits count as 0.
//   2. Fixed point: keep `decimals` decimals of that 18-digit number; if the
//      next digit is 5 or more, round the magnitude up.
// Step 1 makes a number typed with at most 18 significant digits round as its
// typed text does: 0.15 (stored as 0.149999999999999999996...) gives 0.2 with
// one decimal, 0.125 gives 0.13 with two, 2.5 gives 3 with none.
#include "crt/console_number.h"

#if !VORLENTA_SOFT_EXTENDED
#include <locale.h>
#include <stdlib.h>
#endif

#include <algorithm>
#include <vector>

#include "pc/extended.h"

namespace crt {

using namespace pc::extended_literals;

namespace {

constexpr int kMaxField = 255;            // widths and decimals are bytes
constexpr int kSignificantDigits = 18;
constexpr int kExponentFormDigits = 4;
constexpr int kSignificandBits = 64;
constexpr uint32_t kChunk = 1000000000;   // nine decimal digits
constexpr int kChunkDigits = 9;

// ---- the 80-bit value taken apart ----

struct Extended {
  bool negative = false;
  uint16_t biased_exponent = 0;  // 0: zero or denormal; 7FFFh: infinity or NaN
  uint64_t significand = 0;      // explicit integer bit at bit 63
};

Extended TakeApart(pc::Extended v) {
  const pc::ExtendedBits bits = pc::BitsOf(v);
  Extended x;
  x.significand = bits.significand;
  x.negative = (bits.sign_exponent & pc::kExtendedSignBit) != 0;
  x.biased_exponent = bits.sign_exponent & pc::kExtendedExponentMask;
  // Encodings the FPU itself refuses (unnormals, pseudo-denormals) still have
  // a value; bring them to the one form that compares by exponent first.
  if (x.significand == 0 && x.biased_exponent != pc::kExtendedExponentMask) x.biased_exponent = 0;
  if (x.biased_exponent != pc::kExtendedExponentMask) {
    if (x.biased_exponent == 0 && (x.significand & pc::kExtendedIntegerBit) != 0) x.biased_exponent = 1;
    while (x.biased_exponent > 1 && (x.significand & pc::kExtendedIntegerBit) == 0) {
      x.significand <<= 1;
      --x.biased_exponent;
    }
    if (x.biased_exponent == 1 && (x.significand & pc::kExtendedIntegerBit) == 0) x.biased_exponent = 0;
  }
  return x;
}

bool MagnitudeAtLeast(const Extended& a, const Extended& b) {
  if (a.biased_exponent != b.biased_exponent) return a.biased_exponent > b.biased_exponent;
  return a.significand >= b.significand;
}

// ---- exact decimal expansion: significand x 2^exponent ----

using Limbs = std::vector<uint32_t>;  // little-endian

// Decimal digits of an unsigned big integer, no leading zeros ("" for 0).
std::string ToDecimal(Limbs n) {
  std::vector<uint32_t> chunks;
  while (!n.empty()) {
    uint64_t rem = 0;
    for (size_t i = n.size(); i-- > 0;) {
      uint64_t cur = (rem << 32) | n[i];
      n[i] = static_cast<uint32_t>(cur / kChunk);
      rem = cur % kChunk;
    }
    chunks.push_back(static_cast<uint32_t>(rem));
    while (!n.empty() && n.back() == 0) n.pop_back();
  }
  std::string out;
  for (size_t i = chunks.size(); i-- > 0;) {
    std::string part = std::to_string(chunks[i]);
    if (i + 1 != chunks.size()) part.insert(0, kChunkDigits - part.size(), '0');
    out += part;
  }
  return out;
}

// The fraction F / 2^bits, handing out its decimal digits nine at a time.
class Fraction {
 public:
  Fraction(uint64_t f, int bits) : bits_(bits), limbs_(static_cast<size_t>(bits / 32 + 2), 0) {
    limbs_[0] = static_cast<uint32_t>(f);
    limbs_[1] = static_cast<uint32_t>(f >> 32);
  }
  bool IsZero() const {
    return std::all_of(limbs_.begin(), limbs_.end(), [](uint32_t l) { return l == 0; });
  }
  // F x 10^9: the part above the point is the next nine digits.
  uint32_t Next() {
    uint64_t carry = 0;
    for (uint32_t& l : limbs_) {
      uint64_t cur = uint64_t{l} * kChunk + carry;
      l = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    const size_t word = static_cast<size_t>(bits_ / 32);
    const int shift = bits_ % 32;
    uint64_t high = limbs_[word];
    if (word + 1 < limbs_.size()) high |= uint64_t{limbs_[word + 1]} << 32;
    auto digits = static_cast<uint32_t>(high >> shift);
    limbs_[word] &= shift == 0 ? 0u : (~0u >> (32 - shift));
    for (size_t i = word + 1; i < limbs_.size(); ++i) limbs_[i] = 0;
    return digits;
  }

 private:
  int bits_;
  Limbs limbs_;
};

// The exact value as integer digits and a source of fraction digits.
struct Expansion {
  std::string integer;                  // no leading zeros, "" below 1
  std::optional<Fraction> fraction;     // none when the value is an integer
};

Expansion Expand(const Extended& x) {
  Expansion e;
  if (x.significand == 0) return e;
  // A denormal has the exponent of the smallest normal, without the integer bit.
  const int unbiased = (x.biased_exponent == 0 ? 1 : x.biased_exponent) - pc::kExtendedExponentBias;
  const int exponent = unbiased - (kSignificandBits - 1);  // value = significand x 2^exponent
  if (exponent >= 0) {
    Limbs n(static_cast<size_t>(exponent / 32 + 3), 0);
    const int word = exponent / 32, shift = exponent % 32;
    const unsigned __int128 wide = static_cast<unsigned __int128>(x.significand) << shift;
    n[word] = static_cast<uint32_t>(wide);
    n[word + 1] = static_cast<uint32_t>(wide >> 32);
    n[word + 2] = static_cast<uint32_t>(wide >> 64);
    while (!n.empty() && n.back() == 0) n.pop_back();
    e.integer = ToDecimal(std::move(n));
    return e;
  }
  const int bits = -exponent;
  uint64_t whole = 0, frac = x.significand;
  if (bits < kSignificandBits) {
    whole = x.significand >> bits;
    frac = x.significand & ((uint64_t{1} << bits) - 1);
  }
  if (whole != 0) e.integer = std::to_string(whole);
  if (frac != 0) e.fraction.emplace(frac, bits);
  return e;
}

// ---- digit strings ----

// Digits with the point after the first `point` of them.
struct Decimal {
  std::string digits;
  size_t point = 0;
};

// Adds one unit in the last place; a carry out of the front adds a digit.
void RoundUp(Decimal& d) {
  for (size_t i = d.digits.size(); i-- > 0;) {
    if (d.digits[i] != '9') {
      ++d.digits[i];
      return;
    }
    d.digits[i] = '0';
  }
  d.digits.insert(d.digits.begin(), '1');
  ++d.point;
}

// Keeps the first `keep` digits, half away from zero on the next one. Integer
// places that are cut print as 0, so they stay as zeros.
void RoundAt(Decimal& d, size_t keep) {
  if (keep >= d.digits.size()) return;
  const bool up = d.digits[keep] >= '5';
  for (size_t i = keep; i < d.digits.size() && i < d.point; ++i) d.digits[i] = '0';
  d.digits.resize(std::max(keep, d.point));
  if (up) {
    // The unit goes in at place keep - 1; the integer zeros after it stay.
    std::string tail = d.digits.substr(keep);
    d.digits.resize(keep);
    RoundUp(d);
    d.digits += tail;
  }
}

size_t SignificantStart(const Decimal& d) {
  size_t first = d.digits.find_first_not_of('0');
  return first == std::string::npos ? d.digits.size() : first;
}

// The exact digits of x, as many as the rounding to `decimals` can use: up to
// 19 significant digits, and no deeper than `decimals` + 1 places when no
// significant digit has come by then (the value rounds to 0).
Decimal DigitsFor(const Extended& x, int decimals) {
  Expansion e = Expand(x);
  Decimal d{e.integer, e.integer.size()};
  auto significant = [&d]() { return d.digits.size() - SignificantStart(d); };
  const size_t wanted = kSignificantDigits + 1;
  while (e.fraction && !e.fraction->IsZero() && significant() < wanted) {
    const size_t places = d.digits.size() - d.point;
    if (significant() == 0 && places > static_cast<size_t>(decimals) + 1) break;
    std::string part = std::to_string(e.fraction->Next());
    part.insert(0, kChunkDigits - part.size(), '0');
    d.digits += part;
  }
  return d;
}

std::string PadLeft(std::string text, int width) {
  width = std::clamp(width, 0, kMaxField);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::string FixedText(const Extended& x, int decimals) {
  Decimal d = DigitsFor(x, decimals);
  const size_t first = SignificantStart(d);
  if (first < d.digits.size()) RoundAt(d, first + kSignificantDigits);
  RoundAt(d, d.point + static_cast<size_t>(decimals));
  std::string whole = d.point == 0 ? "0" : d.digits.substr(0, d.point);
  std::string frac = d.digits.substr(d.point);
  frac.resize(static_cast<size_t>(decimals), '0');
  std::string text = x.negative ? "-" : "";
  text += whole;
  if (decimals > 0) text += "." + frac;
  return text;
}

std::string ExponentText(const Extended& x) {
  Decimal d{Expand(x).integer, 0};
  d.point = d.digits.size();
  RoundAt(d, kSignificantDigits);
  const int exponent = static_cast<int>(d.point) - 1;
  std::string text = x.negative ? "-" : " ";
  text += d.digits[0];
  text += '.';
  text += d.digits.substr(1, kSignificantDigits - 1);
  std::string exp = std::to_string(exponent);
  exp.insert(0, kExponentFormDigits - std::min<size_t>(exp.size(), kExponentFormDigits), '0');
  text += "E+" + exp;
  return text;
}

}  // namespace

std::string FormatInt(int32_t value, int width) { return PadLeft(std::to_string(value), width); }

std::string FormatReal(pc::Extended value, int width, int decimals) {
  const Extended x = TakeApart(value);
  decimals = std::clamp(decimals, 0, kMaxField);
  if (x.biased_exponent == pc::kExtendedExponentMask) {
    const bool nan = (x.significand << 1) != 0;
    return PadLeft(nan ? "NAN" : (x.negative ? "-INF" : "INF"), width);
  }
  static const Extended kExponentFormFrom = TakeApart(1E36_ext);
  if (MagnitudeAtLeast(x, kExponentFormFrom)) return PadLeft(ExponentText(x), width);
  // Negative zero is not negative.
  Extended shown = x;
  if (x.significand == 0) shown.negative = false;
  return PadLeft(FixedText(shown, decimals), width);
}

// ---- parsing ----

namespace {

constexpr int kExponentLimit = 4999;  // written exponents must stay below this

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#if VORLENTA_SOFT_EXTENDED
// The text's value, rounded once; beyond the largest value, refused.
std::optional<pc::Extended> Convert(bool negative, std::string_view whole, std::string_view frac, int exponent) {
  const pc::soft::Result<pc::soft::Bits> r = pc::soft::FromDecimal(negative, whole, frac, exponent);
  if ((r.flags & pc::soft::kOverflow) != 0) return std::nullopt;
  return pc::Extended::FromBits(r.value);
}
#else
// The library's conversion is correctly rounded; it only needs the C locale
// for the point and the traps held while it overflows.
std::optional<pc::Extended> Convert(bool negative, std::string_view whole, std::string_view frac, int exponent) {
  std::string text = negative ? "-" : "";
  text += whole.empty() ? std::string_view("0") : whole;
  text += '.';
  text += frac;
  text += 'e';
  text += std::to_string(exponent);
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const pc::HeldExceptions held;
  char* end = nullptr;
  const pc::Extended value = strtold_l(text.c_str(), &end, c_locale);
  if (held.Raised(pc::kFpuOverflow) != 0 || !pc::IsFinite(value)) return std::nullopt;
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}
#endif

}  // namespace

std::optional<pc::Extended> ParseRealToken(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t int_start = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  std::string_view whole = t.substr(int_start, i - int_start);
  bool point = false;
  std::string_view frac;
  if (i < t.size() && t[i] == '.') {
    point = true;
    const size_t frac_start = ++i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    frac = t.substr(frac_start, i - frac_start);
  }
  if (whole.empty() && frac.empty() && !point) return std::nullopt;
  int exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exponent_negative = t[i++] == '-';
    const size_t exp_start = i;
    for (; i < t.size() && IsDigit(t[i]); ++i)
      exponent = std::min(exponent * 10 + (t[i] - '0'), kExponentLimit);
    if (i == exp_start || exponent >= kExponentLimit) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  return Convert(negative, whole, frac, exponent);
}

std::optional<int32_t> ParseIntToken(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  const int base = hex ? 16 : 10;
  if (i == t.size()) return std::nullopt;
  constexpr int64_t kLimit = int64_t{1} << 31;  // one past the largest magnitude
  int64_t magnitude = 0;
  for (; i < t.size(); ++i) {
    const int digit = hex ? HexValue(t[i]) : (IsDigit(t[i]) ? t[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return std::nullopt;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  if (magnitude == kLimit) return std::nullopt;
  return static_cast<int32_t>(magnitude);
}

}  // namespace crt
