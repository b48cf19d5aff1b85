// Number text of the console, as pure functions: the formats that Write and
// Str produce and the token forms that Read accepts. They touch no PC and no
// FPU state the caller could see, so tests and the fuzzer call them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/extended.h"

namespace crt {

// Decimal digits, "-" first when negative, blanks on the left up to width.
std::string FormatInt(int32_t value, int width);

// Fixed point with `decimals` decimals (0 to 255), or the exponent form
// " d.ddddddddddddddddddE+dddd" from a magnitude of 1E36 up; blanks on the
// left up to `width` (at most 255), never cut. Infinities and NaNs, which the
// trapping FPU never lets the program make, print as "INF", "-INF", "NAN".
std::string FormatReal(pc::Extended value, int width, int decimals);

// A floating token: [+-] digits [. digits] [(E|e) [+-] digits], with a digit
// or the point at least in the mantissa, an exponent below 4999 in
// magnitude and a result within the 80-bit range. Tokens beyond the smallest
// value come back as 0. Safe with the FPU traps on.
std::optional<pc::Extended> ParseRealToken(std::string_view token);

// An integer token: [+-] decimal digits, or [+-] "$" hexadecimal digits,
// within 32 signed bits.
std::optional<int32_t> ParseIntToken(std::string_view token);

}  // namespace crt
