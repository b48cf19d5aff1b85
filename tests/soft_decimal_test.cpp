// The software type's decimal reader against the C library's strtold on x86:
// random texts over the whole exponent range, exact midpoints between
// neighbouring 80-bit values and texts just beside them, the ends of the
// range. Each gives the same bits, and overflow is refused the same way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "pc/soft_decimal.h"

#if defined(__x86_64__)

namespace {

using pc::soft::Bits;

struct Read {
  Bits bits;
  bool overflow;
};

Read Library(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  errno = 0;
  const long double v = strtold_l(text.c_str(), nullptr, c_locale);
  Bits b;
  std::memcpy(&b.sig, &v, sizeof b.sig);
  std::memcpy(&b.se, reinterpret_cast<const char*>(&v) + 8, sizeof b.se);
  return {b, errno == ERANGE && (b.se & 0x7FFF) == 0x7FFF};
}

// Splits "[-]digits[.digits][e[-]digits]" as the prompts' reader hands it on.
Read Soft(const std::string& text) {
  std::string_view t = text;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  const size_t e = t.find('e');
  int exponent = 0;
  if (e != std::string_view::npos) {
    exponent = std::atoi(std::string(t.substr(e + 1)).c_str());
    t = t.substr(0, e);
  }
  const size_t point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  const std::string_view frac = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  const pc::soft::Result<Bits> r = pc::soft::FromDecimal(negative, whole, frac, exponent);
  return {r.value, (r.flags & pc::soft::kOverflow) != 0};
}

struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
};

// The exact decimal digits of n x 5^k (n < 2^64), for midpoints n x 2^-k.
std::string DigitsOfTimesFivePower(uint64_t n, int k) {
  std::vector<uint32_t> limbs{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
  for (int i = 0; i < k; ++i) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs) {
      const uint64_t cur = uint64_t{l} * 5 + carry;
      l = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  std::string digits;
  while (!(limbs.size() == 1 && limbs[0] == 0) && !limbs.empty()) {
    uint64_t rem = 0;
    for (size_t i = limbs.size(); i-- > 0;) {
      const uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<uint32_t>(cur / 10);
      rem = cur % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  }
  return digits.empty() ? "0" : digits;
}

void Compare(const std::string& text, uint64_t& mismatches) {
  const Read want = Library(text), got = Soft(text);
  if (want.overflow == got.overflow && (want.overflow || (want.bits.sig == got.bits.sig && want.bits.se == got.bits.se)))
    return;
  if (++mismatches <= 10) {
    char line[96];
    std::snprintf(line, sizeof line, "strtold %04X:%016llX%s, software %04X:%016llX%s", want.bits.se,
                  static_cast<unsigned long long>(want.bits.sig), want.overflow ? " overflow" : "", got.bits.se,
                  static_cast<unsigned long long>(got.bits.sig), got.overflow ? " overflow" : "");
    ADD_FAILURE() << text << ": " << line;
  }
}

TEST(SoftDecimal, RandomTextsOverTheWholeRangeReadAsStrtoldReadsThem) {
  Rng r{21};
  uint64_t mismatches = 0;
  const int count = 60000;
  for (int i = 0; i < count; ++i) {
    std::string text = (r.Next() & 1) ? "-" : "";
    const int digits = r.Between(1, 45);
    std::string d;
    for (int k = 0; k < digits; ++k) d += static_cast<char>('0' + r.Next() % 10);
    const int point = r.Between(0, digits);
    text += d.substr(0, point).empty() ? "0" : d.substr(0, point);
    text += "." + d.substr(point);
    // Mostly near the ends of the range, where the big integers are largest.
    const int exponent = (r.Next() & 1) ? r.Between(-4998, 4998) : ((r.Next() & 1) ? r.Between(4890, 4940) : r.Between(-4998, -4900));
    text += "e" + std::to_string(exponent);
    Compare(text, mismatches);
  }
  EXPECT_EQ(mismatches, 0u) << "of " << count << " texts";
}

// n x 2^-k with n = 2 x significand + 1 lies halfway between two 80-bit values
// (or two denormals): nearest even decides, and one more digit tips it over.
TEST(SoftDecimal, MidpointsTieToEvenAndTheirNeighboursDoNot) {
  Rng r{22};
  uint64_t mismatches = 0;
  int count = 0;
  for (int i = 0; i < 4000; ++i) {
    // A 64-bit significand s: (2s + 1) x 2^-k lies halfway between s and s + 1
    // (times 2^(1 - k)), and is (2s + 1) x 5^k x 10^-k in decimal.
    const uint64_t s = r.Next() | (uint64_t{1} << 63);
    const int k = r.Between(1, 400);
    const std::string digits = DigitsOfTimesFivePower(s, k);
    // (2s + 1) x 5^k = 2 (s x 5^k) + 5^k, added on the decimal strings.
    std::string five = DigitsOfTimesFivePower(1, k);
    std::string twice;
    {
      int carry = 0;
      for (size_t j = digits.size(); j-- > 0;) {
        const int v = (digits[j] - '0') * 2 + carry;
        twice.insert(twice.begin(), static_cast<char>('0' + v % 10));
        carry = v / 10;
      }
      if (carry) twice.insert(twice.begin(), '1');
    }
    std::string sum;
    {
      int carry = 0;
      for (size_t a = twice.size(), b = five.size(); a > 0 || b > 0 || carry;) {
        int v = carry;
        if (a > 0) v += twice[--a] - '0';
        if (b > 0) v += five[--b] - '0';
        sum.insert(sum.begin(), static_cast<char>('0' + v % 10));
        carry = v / 10;
      }
    }
    const std::string text = sum + "e-" + std::to_string(k);
    Compare(text, mismatches);
    Compare(sum + "1e-" + std::to_string(k + 1), mismatches);  // just above
    std::string below = sum;
    for (size_t j = below.size(); j-- > 0;) {  // one unit less in the last digit: just below
      if (below[j] != '0') {
        --below[j];
        break;
      }
      below[j] = '9';
    }
    Compare(below + "9e-" + std::to_string(k + 1), mismatches);
    count += 3;
  }
  EXPECT_EQ(mismatches, 0u) << "of " << count << " texts";
}

TEST(SoftDecimal, TheEndsOfTheRange) {
  uint64_t mismatches = 0;
  const std::string texts[] = {
      "1.18973149535723176502e4932", "1.18973149535723176508e4932", "1.18973149535723176509e4932",
      "1.2e4932",                    "9.9e4999",                    "3.64519953188247460253e-4951",
      "1.82259976594123730126e-4951", "1.82259976594123730127e-4951", "1.8225997659412373012e-4951",
      "1e-4960",                     "3.3621031431120935063e-4932",  "3.3621031431120935062e-4932",
      "0.0",                         "-0",                          "000000000000000000000001e-4951",
      "123456789012345678901234567890e-30", "1" + std::string(300, '0') + "e-300",
  };
  for (const std::string& text : texts) Compare(text, mismatches);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace

#endif
