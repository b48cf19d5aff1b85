// Decimal text to the 80-bit format, exact on big integers: digits x
// 10^exponent rounded once, to nearest even, into the x87's range with its
// denormals, as a correctly rounded strtold gives it on x86. Constexpr, so
// the type's literals are read by the same rule.
#pragma once

#include <algorithm>
#include "pc/bit_compat.h"
#include <cstdint>
#include <string_view>

#include "pc/limbs.h"
#include "pc/soft_extended.h"

// clang 14 (emscripten's) leaves some immediate calls of a literal to run
// time, where they fail to link; there the reader is only constexpr (the
// literals are constants all the same: pc/extended.h).
#if defined(__clang__) && __clang_major__ < 15
#define VORLENTA_LITERAL_EVAL constexpr
#else
#define VORLENTA_LITERAL_EVAL consteval
#endif

namespace pc::soft {

namespace decimal {

using Big = Limbs;  // little-endian, no high zero limbs

constexpr void Trim(Big& n) {
  while (!n.empty() && n.back() == 0) n.pop_back();
}

constexpr void MulSmall(Big& n, uint64_t factor, uint64_t add = 0) {
  u128 carry = add;
  for (uint64_t& limb : n) {
    const u128 cur = static_cast<u128>(limb) * factor + carry;
    limb = static_cast<uint64_t>(cur);
    carry = cur >> 64;
  }
  if (carry != 0) n.push_back(static_cast<uint64_t>(carry));
}

constexpr int BitLength(const Big& n) {
  if (n.empty()) return 0;
  return static_cast<int>(n.size() * 64) - std::countl_zero(n.back());
}

constexpr bool Bit(const Big& n, int i) { return ((n[static_cast<size_t>(i / 64)] >> (i % 64)) & 1) != 0; }

constexpr Big ShiftLeft(const Big& n, int bits) {
  if (n.empty()) return n;
  const size_t words = static_cast<size_t>(bits / 64);
  const int shift = bits % 64;
  Big out(n.size() + words + 1, 0);
  for (size_t i = 0; i < n.size(); ++i) {
    out[i + words] |= n[i] << shift;
    if (shift != 0) out[i + words + 1] |= n[i] >> (64 - shift);
  }
  Trim(out);
  return out;
}

// a >= b
constexpr bool NotLess(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

constexpr void SubtractInPlace(Big& a, const Big& b) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t bi = i < b.size() ? b[i] : 0;
    const uint64_t d = a[i] - bi - borrow;
    borrow = (a[i] < bi || (a[i] - bi) < borrow) ? 1 : 0;
    a[i] = d;
  }
  Trim(a);
}

constexpr void ShiftRightOne(Big& n) {
  for (size_t i = 0; i < n.size(); ++i) {
    n[i] >>= 1;
    if (i + 1 < n.size()) n[i] |= n[i + 1] << 63;
  }
  Trim(n);
}

constexpr Big PowerOfTen(int e) {
  Big n{1};
  constexpr uint64_t kTen19 = 10000000000000000000ull;
  for (; e >= 19; e -= 19) MulSmall(n, kTen19);
  uint64_t rest = 1;
  for (; e > 0; --e) rest *= 10;
  MulSmall(n, rest);
  return n;
}

// The top 128 bits of q (bit length len) with every bit below, and `more`,
// folded into the lowest: the rounding needs nothing else.
constexpr u128 Top128(const Big& q, int len, bool more) {
  u128 m = 0;
  for (int i = 0; i < 128; ++i) {
    const int bit = len - 1 - i;
    m <<= 1;
    if (bit >= 0 && Bit(q, bit)) m |= 1;
  }
  bool sticky = more;
  for (int bit = len - 129; bit >= 0 && !sticky; --bit) sticky = Bit(q, bit);
  if (sticky) m |= 1;
  return m;
}

}  // namespace decimal

// The digits of `whole` then `frac` (decimal digits only, either may be
// empty) x 10^exponent. An overflow gives an infinity and kOverflow.
constexpr Result<Bits> FromDecimal(bool negative, std::string_view whole, std::string_view frac, int exponent) {
  using namespace decimal;
  // Leading zeros go; trailing zeros move into the exponent.
  exponent -= static_cast<int>(frac.size());
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.empty())
    while (!frac.empty() && frac.front() == '0') frac.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') {
    frac.remove_suffix(1);
    ++exponent;
  }
  if (frac.empty()) {
    while (!whole.empty() && whole.back() == '0') {
      whole.remove_suffix(1);
      ++exponent;
    }
  }
  const long count = static_cast<long>(whole.size() + frac.size());
  if (count == 0) return {Zero(negative), 0};
  // Far beyond either end the answer is known without the big integers.
  const long magnitude = count + exponent;  // the value is below 10^magnitude
  if (magnitude > 4933) return {Inf(negative), kOverflow | kPrecision};
  if (magnitude < -4952) return {Zero(negative), kUnderflow | kPrecision};
  Big n;
  uint64_t chunk = 0, scale = 1;
  auto add_digit = [&](char c) {
    chunk = chunk * 10 + static_cast<uint64_t>(c - '0');
    scale *= 10;
    if (scale == 10000000000000000000ull) {
      if (n.empty()) n.push_back(0);
      MulSmall(n, scale, chunk);
      Trim(n);
      chunk = 0;
      scale = 1;
    }
  };
  for (char c : whole) add_digit(c);
  for (char c : frac) add_digit(c);
  if (scale != 1) {
    if (n.empty()) n.push_back(0);
    MulSmall(n, scale, chunk);
    Trim(n);
  }
  Big q;
  int scale_exp = 0;  // the value is q x 2^scale_exp, with `more` below q
  bool more = false;
  if (exponent >= 0) {
    const Big p = PowerOfTen(exponent);
    q.assign(n.size() + p.size(), 0);
    for (size_t i = 0; i < n.size(); ++i) {
      u128 carry = 0;
      for (size_t j = 0; j < p.size(); ++j) {
        const u128 cur = static_cast<u128>(n[i]) * p[j] + q[i + j] + carry;
        q[i + j] = static_cast<uint64_t>(cur);
        carry = cur >> 64;
      }
      q[i + p.size()] = static_cast<uint64_t>(carry);
    }
    Trim(q);
  } else {
    const Big d = PowerOfTen(-exponent);
    // Enough quotient bits for 64 and the rounding: at least 67.
    const int k = std::max(0, 67 + BitLength(d) - BitLength(n));
    Big a = ShiftLeft(n, k);
    scale_exp = -k;
    const int s = BitLength(a) - BitLength(d);
    q.assign(static_cast<size_t>(s < 0 ? 1 : s / 64 + 1), 0);
    if (s >= 0) {
      Big shifted = ShiftLeft(d, s);
      for (int i = s; i >= 0; --i) {
        if (NotLess(a, shifted)) {
          SubtractInPlace(a, shifted);
          q[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
        }
        ShiftRightOne(shifted);
      }
    }
    Trim(q);
    more = !a.empty();
  }
  const int len = BitLength(q);
  return RoundPack(negative, len - 1 + scale_exp, Top128(q, len, more));
}

// The value of a literal's text, rounded once: decimal digits with a point
// and an exponent, or a hexadecimal significand (at most 16 digits) with a
// binary exponent. A literal beyond the range does not compile.
VORLENTA_LITERAL_EVAL Bits Literal(const char* t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t += 2;
    uint64_t m = 0;
    int e = 0, digits = 0;
    bool point = false;
    for (;; ++t) {
      int v = -1;
      if (digit(*t)) v = *t - '0';
      else if (*t >= 'a' && *t <= 'f') v = *t - 'a' + 10;
      else if (*t >= 'A' && *t <= 'F') v = *t - 'A' + 10;
      else if (*t == '.') { point = true; continue; }
      if (v < 0) break;
      if (m != 0 || v != 0) ++digits;
      if (digits > 16) throw "a hexadecimal literal of more than 16 digits";
      m = m * 16 + static_cast<uint64_t>(v);
      if (point) e -= 4;
    }
    if (*t == 'p' || *t == 'P') {
      ++t;
      const bool negative = *t == '-';
      if (*t == '+' || *t == '-') ++t;
      int p = 0;
      while (digit(*t)) p = p * 10 + (*t++ - '0');
      e += negative ? -p : p;
    }
    const Result<Bits> r = Scaled(m, e);
    if ((r.flags & (kUnderflow | kOverflow | kPrecision)) != 0) throw "an inexact hexadecimal literal";
    return r.value;
  }
  const char* start = t;
  while (digit(*t)) ++t;
  const std::string_view whole(start, static_cast<size_t>(t - start));
  std::string_view frac;
  if (*t == '.') {
    start = ++t;
    while (digit(*t)) ++t;
    frac = std::string_view(start, static_cast<size_t>(t - start));
  }
  int k = 0;
  if (*t == 'e' || *t == 'E') {
    ++t;
    const bool negative = *t == '-';
    if (*t == '+' || *t == '-') ++t;
    int p = 0;
    while (digit(*t)) p = p * 10 + (*t++ - '0');
    k = negative ? -p : p;
  }
  const Result<Bits> r = FromDecimal(false, whole, frac, k);
  if ((r.flags & kOverflow) != 0) throw "a literal beyond the largest value";
  return r.value;
}

}  // namespace pc::soft
