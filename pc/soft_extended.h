// The x87's 80-bit extended format in software: a sign, a 15-bit exponent
// and a 64-bit significand with its integer bit, kept in two 64-bit halves
// and computed with unsigned __int128. Every operation rounds once, to
// nearest even at 64 bits, over the x87's exponent range with its denormal
// results (tininess detected after rounding), and gives the x87's answers for
// NaNs, infinities, invalid operations and encodings the x87 refuses, with the
// exception flags it would raise. The bits are those the x87 stores.
//
// The arithmetic is pure and constexpr (soft::Add and friends return the
// value and the flags); SoftExtended wraps it in operators that add the flags
// to the calling thread's status and raise a trap for an unmasked exception,
// as the x87 does.
#pragma once

#include "pc/bit_compat.h"
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace pc {

namespace soft {

using u128 = unsigned __int128;

constexpr unsigned kInvalid = 0x01;
constexpr unsigned kDenormal = 0x02;
constexpr unsigned kZeroDivide = 0x04;
constexpr unsigned kOverflow = 0x08;
constexpr unsigned kUnderflow = 0x10;
constexpr unsigned kPrecision = 0x20;

constexpr uint16_t kSign = 0x8000;
constexpr uint16_t kExpMask = 0x7FFF;
constexpr int kBias = 16383;
constexpr uint64_t kJ = uint64_t{1} << 63;          // the integer bit
constexpr uint64_t kQuiet = uint64_t{1} << 62;      // a NaN's quiet bit

// The raw encoding.
struct Bits {
  uint64_t sig = 0;
  uint16_t se = 0;  // sign and biased exponent
};

template <class T>
struct Result {
  T value;
  unsigned flags;
};

constexpr Bits kIndefinite{kJ | kQuiet, 0xFFFF};  // the x87's default NaN

constexpr bool Negative(Bits x) { return (x.se & kSign) != 0; }
constexpr int Exp(Bits x) { return x.se & kExpMask; }
constexpr bool IsZero(Bits x) { return Exp(x) == 0 && x.sig == 0; }
constexpr bool IsSpecial(Bits x) { return Exp(x) == kExpMask; }
// A NaN the x87 takes as one (the integer bit set, a fraction).
constexpr bool IsNan(Bits x) { return IsSpecial(x) && (x.sig & kJ) != 0 && (x.sig << 1) != 0; }
constexpr bool IsSignaling(Bits x) { return IsNan(x) && (x.sig & kQuiet) == 0; }
constexpr bool IsInf(Bits x) { return IsSpecial(x) && x.sig == kJ; }
// Encodings the x87 refuses as operands: unnormals, pseudo-NaNs and pseudo-infinities.
constexpr bool IsUnsupported(Bits x) {
  const int e = Exp(x);
  return e != 0 && (x.sig & kJ) == 0;
}
// Denormals and pseudo-denormals: exponent field 0, a significand.
constexpr bool IsDenormal(Bits x) { return Exp(x) == 0 && x.sig != 0; }
constexpr bool IsNanOrUnsupported(Bits x) { return IsNan(x) || IsUnsupported(x); }
// A normal number: what nearly every operation meets, so it goes first.
constexpr bool IsNormal(Bits x) {
  return static_cast<unsigned>(Exp(x) - 1) < static_cast<unsigned>(kExpMask - 1) && (x.sig & kJ) != 0;
}

constexpr Bits Make(bool negative, int biased, uint64_t sig) {
  return Bits{sig, static_cast<uint16_t>((negative ? kSign : 0) | (biased & kExpMask))};
}
constexpr Bits Inf(bool negative) { return Make(negative, kExpMask, kJ); }
constexpr Bits Zero(bool negative) { return Make(negative, 0, 0); }

// A finite nonzero value as significand (integer bit at 63) and unbiased
// exponent of that bit.
struct Unpacked {
  bool negative;
  int exp;
  uint64_t sig;
};
constexpr Unpacked Normalise(Bits x) {
  int e = Exp(x) == 0 ? 1 : Exp(x);
  uint64_t s = x.sig;
  const int shift = std::countl_zero(s);
  s <<= shift;
  e -= shift;
  return Unpacked{Negative(x), e - kBias, s};
}

// The x87's NaN of an operation with a NaN or an unsupported operand.
constexpr Result<Bits> NanOf(Bits a, Bits b) {
  if (IsUnsupported(a) || IsUnsupported(b)) return {kIndefinite, kInvalid};
  const unsigned flags = (IsSignaling(a) || IsSignaling(b)) ? kInvalid : 0;
  Bits qa{a.sig | kQuiet, a.se}, qb{b.sig | kQuiet, b.se};
  if (!IsNan(a)) return {qb, flags};
  if (!IsNan(b)) return {qa, flags};
  // Both NaNs: a quiet one before a signaling one, then the larger significand.
  if (IsSignaling(a) != IsSignaling(b)) return {IsSignaling(a) ? qb : qa, flags};
  if (a.sig != b.sig) return {a.sig > b.sig ? qa : qb, flags};
  return {(a.se < b.se) ? qa : qb, flags};
}

constexpr Result<Bits> NanOf(Bits a) {
  if (IsUnsupported(a)) return {kIndefinite, kInvalid};
  return {Bits{a.sig | kQuiet, a.se}, IsSignaling(a) ? kInvalid : 0u};
}

// Rounds m x 2^(exp - 127) (m != 0, bit 127 set) to nearest even at 64 bits
// into the x87's range.
[[gnu::always_inline]] constexpr Result<Bits> RoundPack(bool negative, int exp, u128 m) {
  int biased = exp + kBias;
  if (biased >= 1) {
    uint64_t hi = static_cast<uint64_t>(m >> 64);
    const uint64_t lo = static_cast<uint64_t>(m);
    unsigned flags = lo != 0 ? kPrecision : 0;
    if (lo > kJ || (lo == kJ && (hi & 1) != 0)) {
      if (++hi == 0) {
        hi = kJ;
        ++biased;
      }
    }
    if (biased >= kExpMask) return {Inf(negative), kOverflow | kPrecision};
    return {Make(negative, biased, hi), flags};
  }
  // Tiny unless rounding at 64 bits with an unbounded exponent reaches 2^-16382.
  const uint64_t top = static_cast<uint64_t>(m >> 64);
  const uint64_t low = static_cast<uint64_t>(m);
  const bool reaches_normal = biased == 0 && top == ~uint64_t{0} && low >= kJ;
  const int shift = 1 - biased;
  u128 d = 0;
  if (shift < 128) {
    d = m >> shift;
    if ((m << (128 - shift)) != 0) d |= 1;
  } else {
    d = 1;  // m is nonzero
  }
  uint64_t hi = static_cast<uint64_t>(d >> 64);
  const uint64_t lo = static_cast<uint64_t>(d);
  if (lo > kJ || (lo == kJ && (hi & 1) != 0)) ++hi;  // at most 2^63: the smallest normal
  unsigned flags = 0;
  if (lo != 0) flags = kPrecision | (reaches_normal ? 0u : kUnderflow);
  return {Make(negative, (hi & kJ) != 0 ? 1 : 0, hi), flags};
}

constexpr unsigned DenormalFlag(Bits a, Bits b) { return (IsDenormal(a) || IsDenormal(b)) ? kDenormal : 0; }

[[gnu::always_inline]] constexpr Result<Bits> AddFinite(Unpacked x, Unpacked y, unsigned flags);

constexpr Result<Bits> Add(Bits a, Bits b) {
  if (IsNormal(a) && IsNormal(b)) [[likely]]
    return AddFinite(Unpacked{Negative(a), Exp(a) - kBias, a.sig}, Unpacked{Negative(b), Exp(b) - kBias, b.sig}, 0);
  if (IsNanOrUnsupported(a) || IsNanOrUnsupported(b)) return NanOf(a, b);
  const unsigned flags = DenormalFlag(a, b);
  if (IsInf(a) || IsInf(b)) {
    if (IsInf(a) && IsInf(b) && Negative(a) != Negative(b)) return {kIndefinite, kInvalid};
    return {IsInf(a) ? a : b, flags};
  }
  if (IsZero(a) || IsZero(b)) {
    if (IsZero(a) && IsZero(b)) return {Zero(Negative(a) && Negative(b)), flags};
    const Bits x = IsZero(a) ? b : a;
    // A denormal stays as it is; a pseudo-denormal is brought to its normal form.
    if (Exp(x) == 0 && (x.sig & kJ) != 0) return {Make(Negative(x), 1, x.sig), flags};
    return {x, flags};
  }
  return AddFinite(Normalise(a), Normalise(b), flags);
}

// x + y for finite nonzero values.
[[gnu::always_inline]] constexpr Result<Bits> AddFinite(Unpacked x, Unpacked y, unsigned flags) {
  if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) {
    const Unpacked t = x;
    x = y;
    y = t;
  }
  u128 mx = static_cast<u128>(x.sig) << 64;
  u128 my = static_cast<u128>(y.sig) << 64;
  const int d = x.exp - y.exp;
  if (d >= 128) {
    my = 1;
  } else if (d > 0) {
    const bool lost = (my << (128 - d)) != 0;
    my >>= d;
    if (lost) my |= 1;
  }
  int exp = x.exp;
  if (x.negative == y.negative) {
    u128 sum = mx + my;
    if (sum < mx) {  // carry out: one place right, keeping the lost bit sticky
      sum = (sum >> 1) | (sum & 1) | (static_cast<u128>(1) << 127);
      ++exp;
    }
    Result<Bits> r = RoundPack(x.negative, exp, sum);
    r.flags |= flags;
    return r;
  }
  u128 diff = mx - my;
  if (diff == 0) return {Zero(false), flags};
  const int hi_zeros = std::countl_zero(static_cast<uint64_t>(diff >> 64));
  const int shift = hi_zeros < 64 ? hi_zeros : 64 + std::countl_zero(static_cast<uint64_t>(diff));
  diff <<= shift;
  Result<Bits> r = RoundPack(x.negative, exp - shift, diff);
  r.flags |= flags;
  return r;
}

constexpr Bits Negate(Bits a) { return Bits{a.sig, static_cast<uint16_t>(a.se ^ kSign)}; }
constexpr Bits Absolute(Bits a) { return Bits{a.sig, static_cast<uint16_t>(a.se & kExpMask)}; }

constexpr Result<Bits> Sub(Bits a, Bits b) {
  if (IsNormal(a) && IsNormal(b)) [[likely]]
    return AddFinite(Unpacked{Negative(a), Exp(a) - kBias, a.sig}, Unpacked{!Negative(b), Exp(b) - kBias, b.sig}, 0);
  if (IsNanOrUnsupported(a) || IsNanOrUnsupported(b)) return NanOf(a, b);
  return Add(a, Negate(b));
}

[[gnu::always_inline]] constexpr Result<Bits> MulFinite(bool negative, Unpacked x, Unpacked y, unsigned flags) {
  u128 p = static_cast<u128>(x.sig) * y.sig;
  int exp = x.exp + y.exp + 1;
  if ((p >> 127) == 0) {
    p <<= 1;
    --exp;
  }
  Result<Bits> r = RoundPack(negative, exp, p);
  r.flags |= flags;
  return r;
}

constexpr Result<Bits> Mul(Bits a, Bits b) {
  const bool negative = Negative(a) != Negative(b);
  if (IsNormal(a) && IsNormal(b)) [[likely]]
    return MulFinite(negative, Unpacked{false, Exp(a) - kBias, a.sig}, Unpacked{false, Exp(b) - kBias, b.sig}, 0);
  if (IsNanOrUnsupported(a) || IsNanOrUnsupported(b)) return NanOf(a, b);
  if (IsInf(a) || IsInf(b)) {
    if (IsZero(a) || IsZero(b)) return {kIndefinite, kInvalid};
    return {Inf(negative), DenormalFlag(a, b)};
  }
  const unsigned flags = DenormalFlag(a, b);
  if (IsZero(a) || IsZero(b)) return {Zero(negative), flags};
  return MulFinite(negative, Normalise(a), Normalise(b), flags);
}

constexpr Result<Bits> Div(Bits a, Bits b) {
  if (IsNanOrUnsupported(a) || IsNanOrUnsupported(b)) return NanOf(a, b);
  const bool negative = Negative(a) != Negative(b);
  if (IsInf(a)) {
    if (IsInf(b)) return {kIndefinite, kInvalid};
    return {Inf(negative), DenormalFlag(a, b)};
  }
  if (IsInf(b)) return {Zero(negative), DenormalFlag(a, b)};
  if (IsZero(b)) {
    if (IsZero(a)) return {kIndefinite, kInvalid};
    return {Inf(negative), kZeroDivide};  // the x87 does not flag a denormal dividend here
  }
  const unsigned flags = DenormalFlag(a, b);
  if (IsZero(a)) return {Zero(negative), flags};
  const Unpacked x = Normalise(a), y = Normalise(b);
  int exp = x.exp - y.exp;
  u128 num = static_cast<u128>(x.sig) << 63;
  if (x.sig < y.sig) {
    num <<= 1;
    --exp;
  }
  const uint64_t q1 = static_cast<uint64_t>(num / y.sig);
  const u128 r1 = num % y.sig;
  const u128 num2 = r1 << 64;
  const uint64_t q2 = static_cast<uint64_t>(num2 / y.sig);
  const bool rest = num2 % y.sig != 0;
  u128 m = (static_cast<u128>(q1) << 64) | q2;
  if (rest) m |= 1;
  Result<Bits> r = RoundPack(negative, exp, m);
  r.flags |= flags;
  return r;
}

enum class Order : uint8_t { kLess, kEqual, kGreater, kUnordered };

// fcomi (signaling: any NaN is invalid) or fucomi (quiet: only a signaling NaN is).
constexpr Result<Order> Compare(Bits a, Bits b, bool signaling) {
  if (IsNormal(a) && IsNormal(b)) [[likely]] {
    // Sign-magnitude keys: exponent above significand.
    const u128 ka = (static_cast<u128>(Exp(a)) << 64) | a.sig, kb = (static_cast<u128>(Exp(b)) << 64) | b.sig;
    if (Negative(a) != Negative(b)) return {Negative(a) ? Order::kLess : Order::kGreater, 0};
    if (ka == kb) return {Order::kEqual, 0};
    return {(ka < kb) != Negative(a) ? Order::kLess : Order::kGreater, 0};
  }
  if (IsNanOrUnsupported(a) || IsNanOrUnsupported(b)) {
    const bool invalid = signaling || IsSignaling(a) || IsSignaling(b) || IsUnsupported(a) || IsUnsupported(b);
    return {Order::kUnordered, invalid ? kInvalid : 0u};
  }
  const unsigned flags = DenormalFlag(a, b);
  if (IsZero(a) && IsZero(b)) return {Order::kEqual, flags};
  auto key = [](Bits x) -> Unpacked {
    if (IsZero(x)) return Unpacked{false, -1 << 20, 0};
    if (IsInf(x)) return Unpacked{Negative(x), 1 << 20, kJ};
    return Normalise(x);
  };
  const Unpacked x = key(a), y = key(b);
  const bool xn = x.negative && x.sig != 0, yn = y.negative && y.sig != 0;
  if (xn != yn) return {xn ? Order::kLess : Order::kGreater, flags};
  int c = 0;
  if (x.exp != y.exp) c = x.exp < y.exp ? -1 : 1;
  else if (x.sig != y.sig) c = x.sig < y.sig ? -1 : 1;
  if (xn) c = -c;
  return {c < 0 ? Order::kLess : (c > 0 ? Order::kGreater : Order::kEqual), flags};
}

constexpr Bits FromInt64(int64_t v) {
  if (v == 0) return Zero(false);
  const bool negative = v < 0;
  uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const int shift = std::countl_zero(m);
  return Make(negative, kBias + 63 - shift, m << shift);
}

constexpr Bits FromUint64(uint64_t m) {
  if (m == 0) return Zero(false);
  const int shift = std::countl_zero(m);
  return Make(false, kBias + 63 - shift, m << shift);
}

// fld of a double: exact; a denormal is flagged, a signaling NaN made quiet.
constexpr Result<Bits> FromDouble(double d) {
  const uint64_t u = std::bit_cast<uint64_t>(d);
  const bool negative = (u >> 63) != 0;
  const int e = static_cast<int>((u >> 52) & 0x7FF);
  const uint64_t f = u & ((uint64_t{1} << 52) - 1);
  if (e == 0x7FF) {
    if (f == 0) return {Inf(negative), 0};
    const Bits nan = Make(negative, kExpMask, kJ | (f << 11));
    return {Bits{nan.sig | kQuiet, nan.se}, (f & (uint64_t{1} << 51)) == 0 ? kInvalid : 0u};
  }
  if (e == 0) {
    if (f == 0) return {Zero(negative), 0};
    const int shift = std::countl_zero(f);
    return {Make(negative, kBias - 1022 - (shift - 11), f << shift), kDenormal};
  }
  return {Make(negative, e - 1023 + kBias, kJ | (f << 11)), 0};
}

// fstp to a double: rounded to nearest even at 53 bits into double's range.
constexpr Result<double> ToDouble(Bits a) {
  const uint64_t sign = Negative(a) ? uint64_t{1} << 63 : 0;
  constexpr uint64_t kInfBits = uint64_t{0x7FF} << 52;
  if (IsUnsupported(a)) return {std::bit_cast<double>(uint64_t{0xFFF8000000000000}), kInvalid};
  if (IsNan(a)) {
    const uint64_t payload = ((a.sig | kQuiet) & ~kJ) >> 11;
    return {std::bit_cast<double>(sign | kInfBits | payload), IsSignaling(a) ? kInvalid : 0u};
  }
  if (IsInf(a)) return {std::bit_cast<double>(sign | kInfBits), 0};
  if (IsZero(a)) return {std::bit_cast<double>(sign), 0};
  const Unpacked x = Normalise(a);
  int e = x.exp + 1023;          // double's biased exponent of the integer bit
  const int drop = e >= 1 ? 11 : 11 + (1 - e);  // bits of the significand that go
  uint64_t kept = 0;
  bool inexact = true, up = false;
  if (drop <= 64) {
    kept = drop == 64 ? 0 : x.sig >> drop;
    const uint64_t rest = drop == 64 ? x.sig : x.sig & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    inexact = rest != 0;
    up = rest > half || (rest == half && (kept & 1) != 0);
  }
  // Beyond 64 dropped bits the value is below half the smallest denormal.
  if (up) ++kept;
  unsigned flags = inexact ? kPrecision : 0;
  if (e >= 1) {
    if ((kept >> 53) != 0) {  // rounded up to the next power of two
      kept >>= 1;
      ++e;
    }
    if (e >= 0x7FF) return {std::bit_cast<double>(sign | kInfBits), kOverflow | kPrecision};
    return {std::bit_cast<double>(sign | (static_cast<uint64_t>(e) << 52) | (kept & ((uint64_t{1} << 52) - 1))), flags};
  }
  // Tiny unless rounding at 53 bits with an unbounded exponent reaches 2^-1022.
  if (inexact) {
    const uint64_t r53 = x.sig >> 11;
    const uint64_t rest53 = x.sig & 0x7FF;
    const bool up53 = rest53 > 0x400 || (rest53 == 0x400 && (r53 & 1) != 0);
    const bool reaches_normal = e == 0 && up53 && r53 == (uint64_t{1} << 53) - 1;
    if (!reaches_normal) flags |= kUnderflow;
  }
  // kept is the denormal's fraction, or 2^52: the smallest normal.
  return {std::bit_cast<double>(sign | kept), flags};
}

// fistp to a 64-bit integer: rounded to nearest even; out of range, a NaN or
// an infinity is invalid and gives the integer indefinite.
constexpr Result<int64_t> ToInt64(Bits a) {
  constexpr int64_t kIndefiniteInt = INT64_MIN;
  if (IsSpecial(a) || IsUnsupported(a)) return {kIndefiniteInt, kInvalid};
  if (IsZero(a)) return {0, 0};
  const Unpacked x = Normalise(a);
  if (x.exp >= 64) return {kIndefiniteInt, kInvalid};
  // The whole part, and the fraction with its top bit worth one half.
  uint64_t whole = 0, frac = 0;
  if (x.exp >= 0) {
    whole = x.exp == 63 ? x.sig : x.sig >> (63 - x.exp);
    frac = x.exp == 63 ? 0 : x.sig << (x.exp + 1);
  } else if (x.exp == -1) {
    frac = x.sig;
  } else {
    frac = 1;  // below one half
  }
  const unsigned flags = frac != 0 ? kPrecision : 0;
  if (frac > kJ || (frac == kJ && (whole & 1) != 0)) ++whole;
  if (x.negative) {
    if (whole > kJ) return {kIndefiniteInt, kInvalid};
    return {static_cast<int64_t>(uint64_t{0} - whole), flags};
  }
  if (whole >= kJ) return {kIndefiniteInt, kInvalid};
  return {static_cast<int64_t>(whole), flags};
}

// ilogb as the C library gives it for the 80-bit type.
constexpr Result<int> ILogB(Bits a) {
  if (IsZero(a)) return {INT32_MIN, kInvalid};
  if (IsNan(a) || IsUnsupported(a)) return {INT32_MIN, kInvalid};
  if (IsInf(a)) return {INT32_MAX, kInvalid};
  return {Normalise(a).exp, 0};
}

// m x 2^e (m < 2^64), rounded once: for literals.
constexpr Result<Bits> Scaled(uint64_t m, int e) {
  if (m == 0) return {Zero(false), 0};
  const Unpacked x = Normalise(FromUint64(m));
  return RoundPack(false, x.exp + e, static_cast<u128>(x.sig) << 64);
}

}  // namespace soft

// The calling thread's exception flags and trap mask of the software type.
extern thread_local constinit unsigned tls_soft_flags;
extern thread_local constinit unsigned tls_soft_traps;
// Ends the program with the run-time error of an unmasked exception, as the
// x87's trap does; the address is that of the operation.
[[noreturn]] void RaiseFpuTrap(unsigned exceptions, const void* address);
[[noreturn, gnu::noinline]] void RaiseSoftTrap(unsigned exceptions);

class SoftExtended {
 public:
  // Adds an operation's flags to the thread's status; an unmasked one traps.
  // Defined before its uses, which clang 14 needs to evaluate them as constants.
  template <class T>
  static constexpr T Note(soft::Result<T> r) {
    if (!std::is_constant_evaluated() && r.flags != 0) {
      tls_soft_flags |= r.flags;
      if ((r.flags & tls_soft_traps) != 0) [[unlikely]]
        RaiseSoftTrap(r.flags & tls_soft_traps);
    }
    return r.value;
  }

 public:
  constexpr SoftExtended() = default;
  template <std::integral I>
  constexpr SoftExtended(I v)  // NOLINT: as exact as the integer, like the native type
      : bits_(std::is_signed_v<I> ? soft::FromInt64(static_cast<int64_t>(v)) : soft::FromUint64(static_cast<uint64_t>(v))) {}
  constexpr SoftExtended(double v) : bits_(Note(soft::FromDouble(v))) {}  // NOLINT: exact
  constexpr SoftExtended(float v) : SoftExtended(static_cast<double>(v)) {}  // NOLINT

  static constexpr SoftExtended FromBits(soft::Bits b) {
    SoftExtended x;
    x.bits_ = b;
    return x;
  }
  constexpr soft::Bits bits() const { return bits_; }

  constexpr explicit operator double() const { return Note(soft::ToDouble(bits_)); }

  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return FromBits(Note(soft::Add(a.bits_, b.bits_))); }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return FromBits(Note(soft::Sub(a.bits_, b.bits_))); }
  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) { return FromBits(Note(soft::Mul(a.bits_, b.bits_))); }
  friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) { return FromBits(Note(soft::Div(a.bits_, b.bits_))); }
  friend constexpr SoftExtended operator-(SoftExtended a) { return FromBits(soft::Negate(a.bits_)); }
  friend constexpr SoftExtended operator+(SoftExtended a) { return a; }
  constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  constexpr SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  constexpr SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  constexpr SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  friend constexpr bool operator==(SoftExtended a, SoftExtended b) {
    return Note(soft::Compare(a.bits_, b.bits_, false)) == soft::Order::kEqual;
  }
  friend constexpr bool operator<(SoftExtended a, SoftExtended b) {
    return Note(soft::Compare(a.bits_, b.bits_, true)) == soft::Order::kLess;
  }
  friend constexpr bool operator>(SoftExtended a, SoftExtended b) {
    return Note(soft::Compare(a.bits_, b.bits_, true)) == soft::Order::kGreater;
  }
  friend constexpr bool operator<=(SoftExtended a, SoftExtended b) {
    const soft::Order o = Note(soft::Compare(a.bits_, b.bits_, true));
    return o == soft::Order::kLess || o == soft::Order::kEqual;
  }
  friend constexpr bool operator>=(SoftExtended a, SoftExtended b) {
    const soft::Order o = Note(soft::Compare(a.bits_, b.bits_, true));
    return o == soft::Order::kGreater || o == soft::Order::kEqual;
  }

 private:
  soft::Bits bits_{};
};

}  // namespace pc
