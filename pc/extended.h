// The PC's floating-point unit as the program sees it: the x87's 80-bit
// extended format (sign, 15-bit exponent, 64-bit significand with its integer
// bit, rounding to nearest even) and its exception flags.
//
// `Extended` is the one type the program computes in. On x86-64 with GCC or
// Clang it is the compiler's own `long double`, so the program gets the x87
// code it always had; everything the program does with the type beyond the
// operators goes through the functions here, so another implementation of the
// format can stand behind the same names.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pc {

static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "the native extended type needs the x87's 80-bit long double");

using Extended = long double;

inline constexpr bool kNativeExtended = true;

// Literals of the type: 0.25_ext is what the x87 holds for 0.25.
namespace extended_literals {
constexpr Extended operator""_ext(long double v) { return v; }
}  // namespace extended_literals

// ---- limits ----

inline constexpr Extended kExtendedMin = LDBL_MIN;       // the smallest normal number, 2^-16382
inline constexpr int kExtendedMaxExp = LDBL_MAX_EXP;     // 16384: every finite value is below 2^16384

// ---- the functions the program uses beyond the operators ----

inline bool IsFinite(Extended v) { return std::isfinite(v); }
inline bool IsNan(Extended v) { return std::isnan(v); }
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

inline ExtendedBits BitsOf(Extended v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof bytes);
  ExtendedBits b;
  std::memcpy(&b.significand, bytes, sizeof b.significand);
  std::memcpy(&b.sign_exponent, bytes + 8, sizeof b.sign_exponent);
  return b;
}

inline Extended FromBits(ExtendedBits b) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &b.significand, sizeof b.significand);
  std::memcpy(bytes + 8, &b.sign_exponent, sizeof b.sign_exponent);
  Extended v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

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

static_assert(FE_INVALID == kFpuInvalid && FE_DIVBYZERO == kFpuZeroDivide && FE_OVERFLOW == kFpuOverflow &&
              FE_UNDERFLOW == kFpuUnderflow && FE_INEXACT == kFpuPrecision);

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

}  // namespace pc
