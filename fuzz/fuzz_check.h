// What every fuzz target checks of the number text: a formatted value is a
// token the reader takes back, close to the value it came from.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crt/console_number.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
  std::abort();
}

// The integer bit is set exactly when the exponent is not 0.
inline bool IsCanonical(long double value) {
  uint64_t significand;
  uint16_t top;
  std::memcpy(&significand, &value, sizeof significand);
  std::memcpy(&top, reinterpret_cast<const char*>(&value) + 8, sizeof top);
  const bool integer_bit = (significand >> 63) != 0;
  const bool normal_exponent = (top & 0x7FFF) != 0;
  return integer_bit == normal_exponent;
}

inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Eighteen significant digits keep the value to within 5e-18 of itself; the
// fixed form also loses what lies below its last decimal.
inline void CheckRoundTrip(long double value, int width, int decimals) {
  const std::string text = crt::FormatReal(value, width, decimals);
  if (static_cast<int>(text.size()) < width) Fail("shorter than its width", text);
  if (std::isnan(value) || std::isinf(value)) return;
  const std::string token = Trimmed(text);
  const auto back = crt::ParseRealToken(token);
  if (!back) {
    // Only the top of the range can round up past the largest value.
    if (std::fabs(value) > 1.1897314953572317e4932L) return;
    Fail("formatted value refused", token);
  }
  // The FPU cannot compute with unnormals; reading back is all they promise.
  if (!IsCanonical(value)) return;
  const long double error = std::fabs(*back - value);
  const long double allowed = std::fabs(value) * 6e-18L + 0.5L * std::pow(10.0L, -decimals) + LDBL_TRUE_MIN;
  if (!(error <= allowed)) Fail("formatted value drifted", token);
}

}  // namespace fuzz
