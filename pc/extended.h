// The PC's floating-point unit as the program sees it: the x87's 80-bit
// extended format (sign, 15-bit exponent, 64-bit significand with its integer
// bit, rounding to nearest even) and its exception flags.
//
// `Extended` is the one type the program computes in. On x86-64 with GCC or
// Clang it is the compiler's own `long double`, so the program gets the x87
// code it always had; everything the program does with the type beyond the
// operators goes through the functions here, so another implementation of the
// format can stand behind the same names: with VORLENTA_SOFT_EXTENDED (and
// wherever the compiler has no 80-bit long double) it is SoftExtended, the
// format in software, with the same bits and the same exception flags.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if !defined(VORLENTA_SOFT_EXTENDED)
#if defined(__x86_64__) || defined(__i386__)
#define VORLENTA_SOFT_EXTENDED 0
#else
#define VORLENTA_SOFT_EXTENDED 1
#endif
#endif

#if VORLENTA_SOFT_EXTENDED
#include "pc/soft_decimal.h"
#include "pc/soft_extended.h"
#endif

namespace pc {

// ---- the encoding ----

constexpr uint16_t kExtendedSignBit = 0x8000;
constexpr uint16_t kExtendedExponentMask = 0x7FFF;  // 0: zero or denormal; 7FFFh: infinity or NaN
constexpr int kExtendedExponentBias = 16383;
constexpr uint64_t kExtendedIntegerBit = uint64_t{1} << 63;

// The exact bits of a value: two values are the same number when these are
// equal (the ten bytes the x87 stores).
struct ExtendedBits {
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

#if VORLENTA_SOFT_EXTENDED

using Extended = SoftExtended;

inline constexpr bool kNativeExtended = false;

// Literals of the type: 0.25_ext is what the x87 holds for 0.25. Each is
// read once, into a constant: a literal read where it is used would be
// read again on every use by a compiler that leaves the call to run time
// (clang 14, emscripten's, in a render's inner loops).
namespace extended_literals {
template <char... Text>
inline constexpr char kLiteralText[] = {Text..., '\0'};
template <char... Text>
inline constexpr soft::Bits kLiteralBits = soft::Literal(kLiteralText<Text...>);
template <char... Text>
constexpr Extended operator""_ext() {
  return Extended::FromBits(kLiteralBits<Text...>);
}
}  // namespace extended_literals

inline constexpr Extended kExtendedMin = Extended::FromBits(soft::Make(false, 1, soft::kJ));
inline constexpr int kExtendedMaxExp = 16384;
inline constexpr Extended kExtendedMax = Extended::FromBits(soft::Make(false, 0x7FFE, ~uint64_t{0}));
inline constexpr Extended kExtendedTrueMin = Extended::FromBits(soft::Make(false, 0, 1));
inline constexpr Extended kExtendedInfinity = Extended::FromBits(soft::Inf(false));
inline constexpr Extended kExtendedQuietNaN = Extended::FromBits(soft::Make(false, 0x7FFF, soft::kJ | soft::kQuiet));

inline constexpr bool IsFinite(Extended v) { return !soft::IsSpecial(v.bits()) && !soft::IsUnsupported(v.bits()); }
inline constexpr bool IsNan(Extended v) { return soft::IsNanOrUnsupported(v.bits()); }
inline constexpr bool SignBit(Extended v) { return soft::Negative(v.bits()); }
inline constexpr Extended Abs(Extended v) { return Extended::FromBits(soft::Absolute(v.bits())); }
inline Extended Max(Extended a, Extended b) {
  if (IsNan(a)) return b;
  if (IsNan(b)) return a;
  return a < b ? b : a;
}
inline int ILogB(Extended v) { return Extended::Note(soft::ILogB(v.bits())); }
inline int64_t RoundToInteger(Extended v) { return Extended::Note(soft::ToInt64(v.bits())); }
inline void Materialize(Extended) {}

inline constexpr ExtendedBits BitsOf(Extended v) { return ExtendedBits{v.bits().sig, v.bits().se}; }
inline constexpr Extended FromBits(ExtendedBits b) { return Extended::FromBits(soft::Bits{b.significand, b.sign_exponent}); }

// The host's own long double (the C library's arithmetic) and the type: the
// nearest value, and exactly where long double is the x87's format too.
inline Extended FromLongDouble(long double v) {
#if LDBL_MANT_DIG == 64
  soft::Bits b;
  std::memcpy(&b.sig, &v, sizeof b.sig);
  std::memcpy(&b.se, reinterpret_cast<const char*>(&v) + 8, sizeof b.se);
  return Extended::FromBits(b);
#elif LDBL_MANT_DIG == 113
  // IEEE quadruple: the x87's exponent and bias, a longer significand.
  unsigned __int128 q;
  std::memcpy(&q, &v, sizeof q);
  const bool negative = (q >> 127) != 0;
  const int e = static_cast<int>((q >> 112) & 0x7FFF);
  const unsigned __int128 f = q & ((static_cast<unsigned __int128>(1) << 112) - 1);
  if (e == 0x7FFF) {
    if (f == 0) return Extended::FromBits(soft::Inf(negative));
    return Extended::FromBits(soft::Make(negative, 0x7FFF, soft::kJ | soft::kQuiet | static_cast<uint64_t>(f >> 49)));
  }
  if (e == 0 && f == 0) return Extended::FromBits(soft::Zero(negative));
  const unsigned __int128 n = (e == 0 ? f : f | (static_cast<unsigned __int128>(1) << 112));
  int exp = (e == 0 ? 1 : e) - soft::kBias;  // of bit 112
  const int zeros = (n >> 64) != 0 ? std::countl_zero(static_cast<uint64_t>(n >> 64))
                                   : 64 + std::countl_zero(static_cast<uint64_t>(n));
  exp += (127 - zeros) - 112;  // the exponent of n's leading bit
  return Extended::FromBits(soft::RoundPack(negative, exp, n << zeros).value);
#else
  return Extended(static_cast<double>(v));
#endif
}
inline long double ToLongDouble(Extended v) {
#if LDBL_MANT_DIG == 64
  const soft::Bits b = v.bits();
  long double out = 0;
  std::memcpy(&out, &b.sig, sizeof b.sig);
  std::memcpy(reinterpret_cast<char*>(&out) + 8, &b.se, sizeof b.se);
  return out;
#elif LDBL_MANT_DIG == 113
  const soft::Bits b = v.bits();
  unsigned __int128 q = static_cast<unsigned __int128>(b.se & 0x8000) << 112;
  if (soft::IsNanOrUnsupported(b)) return std::numeric_limits<long double>::quiet_NaN();
  if (soft::IsInf(b)) return soft::Negative(b) ? -std::numeric_limits<long double>::infinity()
                                                : std::numeric_limits<long double>::infinity();
  if (!soft::IsZero(b)) {
    const soft::Unpacked x = soft::Normalise(b);
    const int biased = x.exp + soft::kBias;
    if (biased >= 1) {
      q |= (static_cast<unsigned __int128>(biased) << 112) | (static_cast<unsigned __int128>(x.sig & ~soft::kJ) << 49);
    } else {
      q |= (static_cast<unsigned __int128>(x.sig) << 49) >> (1 - biased);  // exact: 113 bits hold 64
    }
  }
  long double out;
  std::memcpy(&out, &q, sizeof out);
  return out;
#else
  return static_cast<double>(v);
#endif
}

#else

static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "the native extended type needs the x87's 80-bit long double");

using Extended = long double;

inline constexpr bool kNativeExtended = true;

// Literals of the type: 0.25_ext is what the x87 holds for 0.25.
namespace extended_literals {
constexpr Extended operator""_ext(long double v) { return v; }
}  // namespace extended_literals

inline constexpr Extended kExtendedMin = LDBL_MIN;       // the smallest normal number, 2^-16382
inline constexpr int kExtendedMaxExp = LDBL_MAX_EXP;     // 16384: every finite value is below 2^16384
inline constexpr Extended kExtendedMax = LDBL_MAX;
inline constexpr Extended kExtendedTrueMin = LDBL_TRUE_MIN;  // the smallest denormal, 2^-16445
inline constexpr Extended kExtendedInfinity = std::numeric_limits<long double>::infinity();
inline constexpr Extended kExtendedQuietNaN = std::numeric_limits<long double>::quiet_NaN();

inline bool IsFinite(Extended v) { return std::isfinite(v); }
inline bool IsNan(Extended v) { return std::isnan(v); }
inline bool SignBit(Extended v) { return std::signbit(v); }
inline Extended Abs(Extended v) { return std::fabs(v); }
// The larger of the two; a NaN loses to a number.
inline Extended Max(Extended a, Extended b) { return std::fmax(a, b); }
// The exponent of |v| in 1 <= |v| / 2^e < 2 (denormals included).
inline int ILogB(Extended v) { return std::ilogb(v); }
// Rounds to an integer, ties to even, as the FPU's store to an integer does;
// out of range it raises the invalid operation and gives INT64_MIN.
inline int64_t RoundToInteger(Extended v) { return std::lrint(v); }
// Makes sure v is computed, so its exceptions are raised, when nothing uses it.
inline void Materialize(Extended v) {
  volatile Extended kept = v;
  (void)kept;
}

inline ExtendedBits BitsOf(Extended v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof bytes);
  ExtendedBits b;
  std::memcpy(&b.significand, bytes, sizeof b.significand);
  std::memcpy(&b.sign_exponent, bytes + 8, sizeof b.sign_exponent);
  return b;
}

inline Extended FromLongDouble(long double v) { return v; }
inline long double ToLongDouble(Extended v) { return v; }

inline Extended FromBits(ExtendedBits b) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &b.significand, sizeof b.significand);
  std::memcpy(bytes + 8, &b.sign_exponent, sizeof b.sign_exponent);
  Extended v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

#endif

// ---- exceptions ----

// The flags of the x87's status word, in its bit positions.
enum FpuException : unsigned {
  kFpuInvalid = 0x01,
  kFpuDenormal = 0x02,
  kFpuZeroDivide = 0x04,
  kFpuOverflow = 0x08,
  kFpuUnderflow = 0x10,
  kFpuPrecision = 0x20,
};
// The three the run time turns into run-time errors.
constexpr unsigned kFpuTrapped = kFpuInvalid | kFpuZeroDivide | kFpuOverflow;

#if defined(__x86_64__) || defined(__i386__)
static_assert(FE_INVALID == kFpuInvalid && FE_DIVBYZERO == kFpuZeroDivide && FE_OVERFLOW == kFpuOverflow &&
              FE_UNDERFLOW == kFpuUnderflow && FE_INEXACT == kFpuPrecision);
#endif

#if VORLENTA_SOFT_EXTENDED

// The type's flags and traps are the thread's own (tls_soft_flags and
// tls_soft_traps); the hardware's, for double, are held beside them.
class HeldExceptions {
 public:
  HeldExceptions() : flags_(tls_soft_flags), traps_(tls_soft_traps) {
    feholdexcept(&saved_);
    tls_soft_flags = 0;
    tls_soft_traps = 0;
  }
  ~HeldExceptions() {
    fesetenv(&saved_);
    tls_soft_flags = flags_;
    tls_soft_traps = traps_;
  }
  HeldExceptions(const HeldExceptions&) = delete;
  HeldExceptions& operator=(const HeldExceptions&) = delete;
  unsigned Raised(unsigned mask) const { return tls_soft_flags & mask; }

 private:
  fenv_t saved_;
  unsigned flags_, traps_;
};

// The flags of `mask` the thread has raised; clearing them all.
inline unsigned RaisedExceptions(unsigned mask) { return tls_soft_flags & mask; }
inline void ClearExceptions() {
  feclearexcept(FE_ALL_EXCEPT);
  tls_soft_flags = 0;
}

struct FpuEnvironment {
  fenv_t env{};
  unsigned flags = 0, traps = 0;
};
inline FpuEnvironment CurrentFpuEnvironment() {
  FpuEnvironment e;
  fegetenv(&e.env);
  e.flags = tls_soft_flags;
  e.traps = tls_soft_traps;
  return e;
}
inline void LoadFpuEnvironment(const FpuEnvironment& e) {
  fesetenv(&e.env);
  tls_soft_flags = e.flags;
  tls_soft_traps = e.traps;
}

#else

// Holds the exceptions for its lifetime: no trap, flags cleared at the start;
// on leaving, flags and traps are as before.
class HeldExceptions {
 public:
  HeldExceptions() { feholdexcept(&saved_); }
  ~HeldExceptions() { fesetenv(&saved_); }
  HeldExceptions(const HeldExceptions&) = delete;
  HeldExceptions& operator=(const HeldExceptions&) = delete;
  // The flags of `mask` raised since the hold began.
  unsigned Raised(unsigned mask) const { return static_cast<unsigned>(fetestexcept(static_cast<int>(mask))); }

 private:
  fenv_t saved_;
};

// The flags of `mask` the thread has raised; clearing them all.
inline unsigned RaisedExceptions(unsigned mask) { return static_cast<unsigned>(fetestexcept(static_cast<int>(mask))); }
inline void ClearExceptions() { feclearexcept(FE_ALL_EXCEPT); }

// The FPU's state of a thread (flags and traps), to start another thread with.
struct FpuEnvironment {
  fenv_t env{};
};
inline FpuEnvironment CurrentFpuEnvironment() {
  FpuEnvironment e;
  fegetenv(&e.env);
  return e;
}
inline void LoadFpuEnvironment(const FpuEnvironment& e) { fesetenv(&e.env); }

#endif

}  // namespace pc
