// The software 80-bit type against the x87 itself: every operation on random
// and adversarial operands, the result bits and the exception flags equal,
// and whole orbits near the boundary with the same colours and last iterates.
//
// VORLENTA_DIFFERENTIAL_PAIRS sets how many operand pairs each operation
// gets (ten million by default, fewer under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/soft_extended.h"

#if defined(__x86_64__)

namespace {

using pc::soft::Bits;
using pc::soft::Order;

// ---- the x87 ----

long double Native(Bits b) {
  long double v = 0;
  std::memcpy(&v, &b.sig, sizeof b.sig);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &b.se, sizeof b.se);
  return v;
}

Bits BitsOf(long double v) {
  Bits b;
  std::memcpy(&b.sig, &v, sizeof b.sig);
  std::memcpy(&b.se, reinterpret_cast<const char*>(&v) + 8, sizeof b.se);
  return b;
}

// 64-bit precision, to nearest, every exception masked: the program's mode
// with the traps off.
void SetX87Mode() {
  const uint16_t cw = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(cw));
}

void ClearX87() { __asm__ volatile("fnclex" : : : "memory"); }
unsigned X87Flags() {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw) : : "memory");
  return sw & 0x3F;
}

enum class Op { kAdd, kSub, kMul, kDiv, kLess, kEqual, kToDouble, kToInteger };

struct Outcome {
  uint64_t value;  // the result's bits: significand, double or integer
  uint16_t high;   // sign and exponent of an 80-bit result, or the order
  unsigned flags;
  bool operator==(const Outcome&) const = default;
};

Outcome X87(Op op, Bits a, Bits b) {
  volatile long double va = Native(a), vb = Native(b);
  Outcome o{};
  ClearX87();
  switch (op) {
    case Op::kAdd:
    case Op::kSub:
    case Op::kMul:
    case Op::kDiv: {
      volatile long double r = 0;
      if (op == Op::kAdd) r = va + vb;
      if (op == Op::kSub) r = va - vb;
      if (op == Op::kMul) r = va * vb;
      if (op == Op::kDiv) r = va / vb;
      o.flags = X87Flags();
      const Bits rb = BitsOf(r);
      o.value = rb.sig;
      o.high = rb.se;
      return o;
    }
    case Op::kLess: {
      volatile bool r = va < vb;
      o.flags = X87Flags();
      o.high = r;
      return o;
    }
    case Op::kEqual: {
      volatile bool r = va == vb;
      o.flags = X87Flags();
      o.high = r;
      return o;
    }
    case Op::kToDouble: {
      volatile double r = static_cast<double>(va);
      o.flags = X87Flags();
      const double d = r;
      std::memcpy(&o.value, &d, sizeof d);
      return o;
    }
    case Op::kToInteger: {
      volatile long r = lrintl(va);
      o.flags = X87Flags();
      o.value = static_cast<uint64_t>(r);
      return o;
    }
  }
  return o;
}

Outcome Soft(Op op, Bits a, Bits b) {
  namespace s = pc::soft;
  Outcome o{};
  auto value = [&o](s::Result<Bits> r) {
    o.value = r.value.sig;
    o.high = r.value.se;
    o.flags = r.flags;
  };
  switch (op) {
    case Op::kAdd: value(s::Add(a, b)); break;
    case Op::kSub: value(s::Sub(a, b)); break;
    case Op::kMul: value(s::Mul(a, b)); break;
    case Op::kDiv: value(s::Div(a, b)); break;
    case Op::kLess: {
      const s::Result<Order> r = s::Compare(a, b, true);
      o.high = r.value == Order::kLess;
      o.flags = r.flags;
      break;
    }
    case Op::kEqual: {
      const s::Result<Order> r = s::Compare(a, b, false);
      o.high = r.value == Order::kEqual;
      o.flags = r.flags;
      break;
    }
    case Op::kToDouble: {
      const s::Result<double> r = s::ToDouble(a);
      std::memcpy(&o.value, &r.value, sizeof r.value);
      o.flags = r.flags;
      break;
    }
    case Op::kToInteger: {
      const s::Result<int64_t> r = s::ToInt64(a);
      o.value = static_cast<uint64_t>(r.value);
      o.flags = r.flags;
      break;
    }
  }
  return o;
}

// ---- operands ----

struct Rng {
  uint64_t s;
  uint64_t Next() {  // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
};

constexpr uint64_t kJ = uint64_t{1} << 63;
constexpr int kBias = 16383;

// A significand with the integer bit: random, short (exact products and
// ties), or a pattern of runs near the rounding places.
uint64_t Significand(Rng& r) {
  const uint64_t x = r.Next();
  switch (r.Below(8)) {
    case 0:
    case 1:
    case 2: return x | kJ;
    case 3: {  // k significant bits
      const int k = r.Between(1, 34);
      return (x << (64 - k)) | kJ;
    }
    case 4: return ~uint64_t{0} << r.Below(64);  // ones, then zeros
    case 5: return kJ | (x >> r.Between(1, 63) & 1) | (uint64_t{1} << r.Below(63));
    case 6: {  // 1 0..0 1..1, or the integer bit alone
      const int k = r.Between(1, 64);
      return kJ | (k == 64 ? 0 : ~uint64_t{0} >> k);
    }
    default: return (x | kJ) ^ (uint64_t{1} << r.Below(11));
  }
}

Bits Special(Rng& r) {
  const uint16_t sign = r.Below(2) ? 0x8000 : 0;
  const uint64_t x = r.Next();
  switch (r.Below(12)) {
    case 0: return Bits{0, sign};                                              // zero
    case 1: return Bits{kJ, static_cast<uint16_t>(sign | 0x7FFF)};             // infinity
    case 2: return Bits{kJ | (uint64_t{1} << 62) | (x >> 2), static_cast<uint16_t>(sign | 0x7FFF)};  // QNaN
    case 3: return Bits{kJ | ((x >> 2) | 1), static_cast<uint16_t>(sign | 0x7FFF)};                  // SNaN
    case 4: return Bits{kJ | (uint64_t{1} << 62), 0xFFFF};                     // the indefinite
    case 5: return Bits{x & ~kJ, static_cast<uint16_t>(sign | r.Between(1, 0x7FFE))};  // unnormal
    case 6: return Bits{x | kJ, sign};                                         // pseudo-denormal
    case 7: return Bits{0, static_cast<uint16_t>(sign | 0x7FFF)};              // pseudo-infinity
    case 8: return Bits{(x & ~kJ) | 1, static_cast<uint16_t>(sign | 0x7FFF)};   // pseudo-NaN
    case 9: return Bits{~uint64_t{0}, static_cast<uint16_t>(sign | 0x7FFE)};   // the largest
    case 10: return Bits{kJ, static_cast<uint16_t>(sign | 1)};                 // the smallest normal
    default: return Bits{1, sign};                                             // the smallest denormal
  }
}

Bits Denormal(Rng& r) {
  const uint16_t sign = r.Below(2) ? 0x8000 : 0;
  return Bits{(Significand(r) >> r.Between(1, 63)), sign};
}

uint16_t SignExp(Rng& r, int biased) {
  biased = biased < 1 ? 1 : (biased > 0x7FFE ? 0x7FFE : biased);
  return static_cast<uint16_t>((r.Below(2) ? 0x8000 : 0) | biased);
}

Bits First(Rng& r) {
  switch (r.Below(16)) {
    case 0: return Special(r);
    case 1: return Denormal(r);
    case 2: return Bits{Significand(r), SignExp(r, r.Between(1, 0x7FFE))};
    case 3: return Bits{Significand(r), SignExp(r, r.Between(1, 80))};
    case 4: return Bits{Significand(r), SignExp(r, r.Between(0x7FFE - 80, 0x7FFE))};
    default: return Bits{Significand(r), SignExp(r, kBias + r.Between(-80, 80))};
  }
}

// A second operand, often placed against the first where rounding is hard:
// the same magnitude (cancellation), exponents 60 to 70 apart (round and
// sticky bits of a sum), results at either end of the range, a reciprocal
// significand (products just below a power of two), or the negation.
Bits Second(Rng& r, Bits a, Op op) {
  const int ea = a.se & 0x7FFF;
  const uint16_t sign = r.Below(2) ? 0x8000 : 0;
  switch (r.Below(12)) {
    case 0:
    case 1: return First(r);
    case 2: return Bits{a.sig, static_cast<uint16_t>(a.se ^ 0x8000)};
    case 3: {
      const int64_t delta = r.Between(-1000, 1000);
      const uint64_t sig = (a.sig + static_cast<uint64_t>(delta)) | kJ;
      return Bits{sig, SignExp(r, ea + r.Between(-2, 2))};
    }
    case 4: return Bits{Significand(r), SignExp(r, ea - r.Between(60, 70))};
    case 5: return Bits{Significand(r), SignExp(r, ea + r.Between(60, 70))};
    case 6: {
      // Products and quotients landing near the smallest normal.
      const int target = r.Between(-70, 2);
      const int eb = op == Op::kDiv ? ea - target + 1 : target + 2 * kBias - ea - 16382 + 1 - kBias;
      return Bits{Significand(r), static_cast<uint16_t>(sign | (eb < 1 ? 1 : (eb > 0x7FFE ? 0x7FFE : eb)))};
    }
    case 7: {
      // ... and near the largest.
      const int target = 0x7FFE + r.Between(-2, 2);
      const int eb = op == Op::kDiv ? ea - target + kBias : target - ea + kBias;
      return Bits{Significand(r), static_cast<uint16_t>(sign | (eb < 1 ? 1 : (eb > 0x7FFE ? 0x7FFE : eb)))};
    }
    case 8:
    case 9: {
      // The significand whose product with a's is just around 2^127.
      if ((a.sig & kJ) == 0) return First(r);
      const unsigned __int128 two127 = static_cast<unsigned __int128>(1) << 127;
      uint64_t sig = static_cast<uint64_t>(two127 / a.sig) + static_cast<uint64_t>(r.Between(-2, 2));
      sig |= kJ;
      const int target = r.Below(2) ? r.Between(-3, 1) : kBias + r.Between(-40, 40);
      const int eb = target - ea + kBias;
      return Bits{sig, static_cast<uint16_t>(sign | (eb < 1 ? 1 : (eb > 0x7FFE ? 0x7FFE : eb)))};
    }
    case 10: return Denormal(r);
    default: return Bits{Significand(r), SignExp(r, ea + r.Between(-3, 3))};
  }
}

uint64_t Pairs() {
  if (const char* text = std::getenv("VORLENTA_DIFFERENTIAL_PAIRS")) return std::strtoull(text, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__)
  return 2'000'000;
#else
  return 10'000'000;
#endif
}

std::string Hex(Bits b) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04X:%016llX", b.se, static_cast<unsigned long long>(b.sig));
  return buf;
}
std::string Describe(const Outcome& o) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04X:%016llX flags %02X", o.high, static_cast<unsigned long long>(o.value), o.flags);
  return buf;
}

// Conversions meet their hard cases near double's range and its denormals,
// and near the integers' range and the halves between integers.
Bits ConversionOperand(Rng& r, Op op) {
  if (r.Below(4) == 0) return First(r);
  if (op == Op::kToDouble) return Bits{Significand(r), SignExp(r, kBias + r.Between(-1080, 1030))};
  return Bits{Significand(r), SignExp(r, kBias + r.Between(-3, 64))};
}

void Differential(Op op, uint64_t seed) {
  SetX87Mode();
  Rng r{seed};
  const uint64_t pairs = Pairs();
  uint64_t mismatches = 0;
  const bool conversion = op == Op::kToDouble || op == Op::kToInteger;
  for (uint64_t i = 0; i < pairs; ++i) {
    const Bits a = conversion ? ConversionOperand(r, op) : First(r);
    const Bits b = Second(r, a, op);
    const Outcome want = X87(op, a, b), got = Soft(op, a, b);
    if (want == got) continue;
    if (++mismatches <= 10)
      ADD_FAILURE() << Hex(a) << " , " << Hex(b) << ": x87 " << Describe(want) << ", software " << Describe(got);
  }
  EXPECT_EQ(mismatches, 0u) << "of " << pairs << " pairs";
}

TEST(SoftExtendedDifferential, Add) { Differential(Op::kAdd, 1); }
TEST(SoftExtendedDifferential, Subtract) { Differential(Op::kSub, 2); }
TEST(SoftExtendedDifferential, Multiply) { Differential(Op::kMul, 3); }
TEST(SoftExtendedDifferential, Divide) { Differential(Op::kDiv, 4); }
TEST(SoftExtendedDifferential, CompareLess) { Differential(Op::kLess, 5); }
TEST(SoftExtendedDifferential, CompareEqual) { Differential(Op::kEqual, 6); }
TEST(SoftExtendedDifferential, ToDouble) { Differential(Op::kToDouble, 7); }
TEST(SoftExtendedDifferential, ToInteger) { Differential(Op::kToInteger, 8); }

// fld of a double: every pattern of bits, the denormals and NaNs included.
TEST(SoftExtendedDifferential, FromDouble) {
  SetX87Mode();
  Rng r{9};
  uint64_t mismatches = 0;
  const uint64_t count = Pairs() / 4;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t u = r.Next();
    if (r.Below(4) == 0) u &= 0x800FFFFFFFFFFFFFull;                    // denormals and zeros
    if (r.Below(8) == 0) u |= 0x7FF0000000000000ull;                    // infinities and NaNs
    double d;
    std::memcpy(&d, &u, sizeof d);
    volatile double vd = d;
    ClearX87();
    volatile long double x = vd;
    const unsigned flags = X87Flags();
    const pc::soft::Result<Bits> got = pc::soft::FromDouble(d);
    const Bits want = BitsOf(x);
    if (got.value.sig == want.sig && got.value.se == want.se && got.flags == flags) continue;
    if (++mismatches <= 10) ADD_FAILURE() << std::hex << u << ": x87 " << Hex(want) << " flags " << flags << ", software "
                                          << Hex(got.value) << " flags " << got.flags;
  }
  EXPECT_EQ(mismatches, 0u);
}

// ---- whole orbits ----

// The plain loop's orbit of c in either type: its colour and last iterate.
template <class T>
struct Orbit {
  int colour = 0;
  T zr{}, zi{};
};

template <class T>
Orbit<T> Iterate(T cx, T cy, T two, T escape) {
  Orbit<T> o;
  for (int k = 1; k <= 255; ++k) {
    const T a = o.zr * o.zr;
    const T b = o.zi * o.zi;
    o.zi = two * (o.zr * o.zi) + cy;
    o.zr = (a - b) + cx;
    if (a + b > escape) {
      o.colour = k;
      return o;
    }
  }
  return o;
}

pc::SoftExtended SoftOf(long double v) { return pc::SoftExtended::FromBits(BitsOf(v)); }
bool Same(long double x, pc::SoftExtended s) {
  const Bits b = BitsOf(x);
  return b.sig == s.bits().sig && b.se == s.bits().se;
}

// Points around the boundary of the main cardioid and the period-2 bulb,
// at distances 1 down to 1e-18 from it.
TEST(SoftExtendedDifferential, OrbitsNearTheBoundary) {
  SetX87Mode();
  Rng r{10};
  const int per_radius = std::getenv("VORLENTA_DIFFERENTIAL_PAIRS") ? 200000 : 3000;
  uint64_t orbits = 0, mismatches = 0, escaped = 0;
  for (int e = 0; e <= 18; ++e) {
    const long double radius = powl(10.0L, -e);
    for (int i = 0; i < per_radius; ++i) {
      const long double t = static_cast<long double>(r.Next() >> 11) * 0x1p-53L * 6.283185307179586L;
      long double bx, by;
      if (r.Below(4) == 0) {
        bx = -1.0L + cosl(t) / 4.0L;
        by = sinl(t) / 4.0L;
      } else {
        bx = cosl(t) / 2.0L - cosl(2.0L * t) / 4.0L;
        by = sinl(t) / 2.0L - sinl(2.0L * t) / 4.0L;
      }
      const long double u = static_cast<long double>(static_cast<int64_t>(r.Next())) * 0x1p-63L;
      const long double v = static_cast<long double>(static_cast<int64_t>(r.Next())) * 0x1p-63L;
      const long double cx = bx + radius * u, cy = by + radius * v;
      const Orbit<long double> want = Iterate<long double>(cx, cy, 2.0L, 100.0L);
      const Orbit<pc::SoftExtended> got = Iterate<pc::SoftExtended>(SoftOf(cx), SoftOf(cy), 2, 100);
      ++orbits;
      escaped += want.colour != 0;
      if (want.colour == got.colour && Same(want.zr, got.zr) && Same(want.zi, got.zi)) continue;
      if (++mismatches <= 10)
        ADD_FAILURE() << "c = " << Hex(BitsOf(cx)) << ", " << Hex(BitsOf(cy)) << ": x87 colour " << want.colour
                      << ", software " << got.colour;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << orbits << " orbits";
  EXPECT_GT(escaped, orbits / 20) << "too few points outside the set";
}

}  // namespace

#endif
