#include "host/movie/flight.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace host::movie {

namespace {

// What the prompts take (the program's view range): a larger centre or
// radius could make a render overflow the 80-bit range.
constexpr long double kViewLimit = 0x1p8000L;
// Bits of the 80-bit significand.
constexpr int kSignificandBits = LDBL_MANT_DIG;

// The resolution menu's entries 1 to 6; entry 7 is not offered.
const std::vector<MovieSize> kSizes = {
    {320, 200, 1}, {640, 400, 2}, {640, 480, 3}, {800, 600, 4}, {1024, 768, 5}, {1280, 1024, 6},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool ParseNumber(std::string_view text, long double* value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != text.size()) return false;
  // The C locale's point, whatever a library sets for the process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string copy(text);
  char* end = nullptr;
  *value = strtold_l(copy.c_str(), &end, c_locale);
  return end == copy.c_str() + copy.size() && std::isfinite(*value);
}

namespace {

// One unit in the last place of a coordinate of magnitude m.
long double Ulp(long double m) {
  if (m < LDBL_MIN) return std::ldexp(1.0L, LDBL_MIN_EXP - kSignificandBits);
  return std::ldexp(1.0L, std::ilogb(m) - (kSignificandBits - 1));
}

}  // namespace

bool ParseView(std::string_view text, View* view, std::string* why) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  if (parts.size() != 3) {
    *why = "needs three numbers, the centre and the radius: \"CX CY R\"";
    return false;
  }
  long double* fields[] = {&view->x, &view->y, &view->radius};
  const char* names[] = {"centre's real part", "centre's imaginary part", "radius"};
  for (int k = 0; k < 3; ++k) {
    if (!ParseNumber(parts[k], fields[k])) {
      *why = "the " + std::string(names[k]) + " '" + std::string(parts[k]) + "' is not a number";
      return false;
    }
  }
  return true;
}

std::string TypedNumber(long double value) {
  char buffer[64];
  // Shortest round trip: what strtold reads back as this very value.
#if defined(__cpp_lib_to_chars)
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
#else
  // Without floating-point to_chars (the WebAssembly build's C++ library):
  // the fewest digits that read back as the value.
  std::string text;
  for (int digits = 1; digits <= LDBL_DECIMAL_DIG; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*Lg", digits, value);
    text = buffer;
    if (std::strtold(buffer, nullptr) == value) break;
  }
#endif
  if (size_t plus = text.find('+'); plus != std::string::npos) text.erase(plus, 1);
  return text;
}

std::string ViewText(const View& view) {
  return TypedNumber(view.x) + " " + TypedNumber(view.y) + " " + TypedNumber(view.radius);
}

// ---- the curve ----
//
// The eye reads a zoom by the logarithm of the scale: a flight looks steady
// when log(radius) changes at a constant rate, as in most zoom videos. It
// starts and stops at rest: the rate rises from 0 over the first fifth of the
// time and falls back to 0 over the last fifth, along half a cosine, so the
// acceleration has no jump either (a linear ramp would jolt where it ends).
// Between the ramps the rate is constant, 1 / (1 - kRamp), which makes the
// whole curve reach 1 at t = 1. A smoothstep (3t^2 - 2t^3) would ease too, but
// its rate is never constant: the middle of the flight would rush at 1.5
// times the mean rate and both ends crawl for a long time.
namespace {

constexpr long double kRamp = 0.2L;  // the part of the time each end eases over
constexpr long double kPi = std::numbers::pi_v<long double>;

long double RampUp(long double t) {
  constexpr long double kRate = 1.0L / (1.0L - kRamp);
  if (t <= 0.0L) return 0.0L;
  if (t < kRamp) return kRate * (t / 2.0L - kRamp / (2.0L * kPi) * std::sin(kPi * t / kRamp));
  return kRate * (t - kRamp / 2.0L);
}

}  // namespace

long double Ease(long double t) {
  if (t <= 0.0L) return 0.0L;
  if (t >= 1.0L) return 1.0L;
  // Symmetric: the end is the start run backwards.
  return t <= 0.5L ? RampUp(t) : 1.0L - RampUp(1.0L - t);
}

// ---- the path ----
//
// The radius runs exponentially, r = r0^(1-s) r1^s, so equal steps of s are
// equal zoom factors. The centre goes the way that keeps one point of the
// plane at its place on the screen for the whole flight: the one fixed point
// F of the zoom that takes the start view onto the target view. A point's
// place on the screen is (p - c) / r, so F keeps its place when
// c = F + (c0 - F) r / r0, linear in r; with c = c1 at r = r1 that is
//     c = c1 + (c0 - c1) w,   w = (r - r1) / (r0 - r1).
// When zooming far in, F lies within a screen's fraction of r1 from the
// target: the target holds its place from the first frame and glides into
// the centre over the last few doublings. For equal radii the flight is a
// plain pan, w = 1 - s. w is worked out from s with expm1 so that nearly equal
// radii lose nothing to cancellation, and neither end overflows.
namespace {

long double StartWeight(long double s, long double log_ratio) {
  const long double L = log_ratio;  // log(r1 / r0)
  if (L == 0.0L) return 1.0L - s;
  // (k^s - k) / (1 - k) with k = r1 / r0, written so that no term overflows.
  if (L < 0.0L) return (std::expm1(s * L) - std::expm1(L)) / -std::expm1(L);
  return std::expm1((s - 1.0L) * L) / std::expm1(-L);
}

}  // namespace

View ViewAt(const View& from, const View& to, long double s) {
  if (s <= 0.0L) return from;
  if (s >= 1.0L) return to;
  const long double log0 = std::log(from.radius), log1 = std::log(to.radius);
  View v;
  v.radius = std::exp((1.0L - s) * log0 + s * log1);
  const long double w = StartWeight(s, log1 - log0);
  v.x = to.x + (from.x - to.x) * w;
  v.y = to.y + (from.y - to.y) * w;
  return v;
}

std::vector<View> FlightViews(const View& from, const View& to, int frames) {
  std::vector<View> views;
  if (frames < 2) frames = 2;
  views.reserve(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const long double t = static_cast<long double>(k) / (frames - 1);
    views.push_back(ViewAt(from, to, Ease(t)));
  }
  return views;
}

// ---- sizes and limits ----

const std::vector<MovieSize>& MovieSizes() { return kSizes; }

const MovieSize* FindMovieSize(std::string_view text) {
  for (const MovieSize& size : kSizes) {
    std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    std::string upper = std::to_string(size.width) + "X" + std::to_string(size.height);
    if (text == name || text == upper) return &size;
  }
  return nullptr;
}

bool PromptsTake(const View& view, std::string* why) {
  auto within = [](long double v) { return std::isfinite(v) && std::fabs(v) <= kViewLimit; };
  if (!within(view.x) || !within(view.y)) {
    *why = "its centre is more than 2^8000 from 0, beyond what the program's prompts take";
    return false;
  }
  if (!(view.radius > 0.0L)) {
    *why = "its radius is not positive";
    return false;
  }
  if (!within(view.radius) || view.radius < LDBL_MIN) {
    *why = "its radius is outside what the program's prompts take (from 3.4e-4932 to 2^8000)";
    return false;
  }
  return true;
}

// ---- precision ----
//
// The renderer steps from one pixel's coordinate to the next by adding the
// pixel size, rounding each sum to the 64-bit significand: each step is off
// by up to half a unit in the last place of the coordinates, always the same
// way while they keep their binary exponent. Over a row of `width` pixels
// that drift adds up to width / 2 units; once it passes one pixel the picture
// is no longer the view's: stretched, striped, finally one colour per row.
// So a view is within the program's precision while a pixel spans at least
// width / 2 (height / 2 for the rows) units in the last place of the largest
// coordinate it shows.
bool WithinPrecision(const View& view, const MovieSize& size, std::string* why) {
  const int port_x = size.width - 1, port_y = size.height - 1;
  const int dradius = port_y / 2;
  const long double kxy = static_cast<long double>(port_x / 2) / dradius;
  const long double delta = view.radius / dradius;
  const long double mx = std::fabs(view.x) + view.radius * kxy;
  const long double my = std::fabs(view.y) + view.radius;
  const long double needed = std::max(size.width * Ulp(mx), size.height * Ulp(my)) / 2.0L;
  if (delta >= needed) return true;
  char smallest[32];
  std::snprintf(smallest, sizeof smallest, "%.2Lg", needed * dradius * 1.01L);
  *why = "its pixels are finer than the program's 80-bit coordinates can follow at " + std::to_string(size.width) +
         " x " + std::to_string(size.height) + " (a radius of at least " + smallest + " there)";
  return false;
}

}  // namespace host::movie
