// Number text as the console writes it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include "crt/console.h"
#include "crt/console_number.h"
#include "pc/extended.h"
#include "pc/runtime.h"

using namespace pc::extended_literals;

namespace {

struct RealCase {
  pc::Extended value;
  int width, decimals;
  const char* text;
};

// The values the screens show, then the rules one by one.
const RealCase kRealCases[] = {
    // info screen fields
    {-0.5_ext, 18, 15, "-0.500000000000000"},
    {0.0_ext, 18, 15, " 0.000000000000000"},
    {2.0_ext, 18, 15, " 2.000000000000000"},
    {0.5_ext, 18, 9, "       0.500000000"},
    {-0.25_ext, 4, 2, "-0.25"},  // wider than its field: not cut
    {5.0_ext, 6, 2, "  5.00"},
    {0.0_ext, 0, 0, "0"},
    // negative values keep their sign when they round to zero; -0 is not negative
    {-0.001_ext, 0, 2, "-0.00"},
    {-0.4_ext, 0, 0, "-0"},
    {-pc::kExtendedTrueMin, 0, 3, "-0.000"},
    {-0.0_ext, 0, 3, "0.000"},
    // half away from zero, on the decimal digits
    {0.5_ext, 0, 0, "1"},
    {1.5_ext, 0, 0, "2"},
    {2.5_ext, 0, 0, "3"},
    {-0.5_ext, 0, 0, "-1"},
    {-2.5_ext, 0, 0, "-3"},
    {0.125_ext, 0, 2, "0.13"},
    {0.375_ext, 0, 2, "0.38"},
    {0.15_ext, 0, 1, "0.2"},      // stored a hair below 0.15; its 18 digits end in 5
    {1.005_ext, 0, 2, "1.01"},
    {0.149_ext, 0, 1, "0.1"},
    {9.995_ext, 0, 2, "10.00"},   // the carry adds an integer digit
    {999.9999_ext, 8, 2, " 1000.00"},
    // at most 18 significant digits, the rest as zeros
    {123456789012345678901.0_ext, 0, 2, "123456789012345679000.00"},
    {1.0_ext / 3.0_ext, 0, 20, "0.33333333333333333300"},
    {0.1_ext, 0, 25, "0.1000000000000000000000000"},  // exactly 0.10000000000000000000135...
    {2.0_ext / 3.0_ext, 0, 18, "0.666666666666666667"},
    {1e35_ext, 0, 0, "100000000000000000000000000000000000"},
    {pc::kExtendedTrueMin, 0, 5, "0.00000"},
    {1e-20_ext, 0, 25, "0.0000000000000000000100000"},
    // the exponent form from 1E36 up; decimals do not apply
    {1e36_ext, 0, 2, " 1.00000000000000000E+0036"},
    {-1e36_ext, 30, 2, "    -1.00000000000000000E+0036"},
    {1.5e36_ext, 0, 15, " 1.50000000000000000E+0036"},
    {9.99999999999999999999e40_ext, 0, 0, " 1.00000000000000000E+0041"},
    {pc::kExtendedMax, 0, 0, " 1.18973149535723177E+4932"},
    {-pc::kExtendedMax, 27, 0, " -1.18973149535723177E+4932"},
    // the run time never lets these be made, but they must not break the text
    {pc::kExtendedInfinity, 0, 2, "INF"},
    {-pc::kExtendedInfinity, 5, 2, " -INF"},
    {pc::kExtendedQuietNaN, 0, 2, "NAN"},
};

TEST(ConsoleFormat, RealsAsFixedPointOrExponentForm) {
  for (const RealCase& c : kRealCases) {
    EXPECT_EQ(crt::RealStr(c.value, c.width, c.decimals), c.text)
        << "value " << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(ConsoleFormat, ManyDecimalsArePaddedWithZeros) {
  const std::string text = crt::RealStr(0.5_ext, 0, 255);
  ASSERT_EQ(text.size(), 2u + 255u);
  EXPECT_EQ(text.substr(0, 3), "0.5");
  EXPECT_EQ(text.find_first_not_of('0', 3), std::string::npos);
}

TEST(ConsoleFormat, IntegersAreDecimalDigitsPaddedOnTheLeft) {
  struct Case {
    int32_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0"},           {640, 0, "640"},          {-5, 3, " -5"},
      {12345, 3, "12345"},   {INT32_MIN, 0, "-2147483648"}, {INT32_MAX, 11, " 2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(crt::IntStr(c.value, c.width), c.text) << c.value;
}

// Bit patterns the FPU refuses to compute with still have a value to show.
TEST(ConsoleFormat, NonCanonicalEncodingsFormatByTheirValue) {
  struct Case {
    uint16_t top;          // sign and exponent
    uint64_t significand;  // integer bit at 63
    const char* text;
  };
  const Case cases[] = {
      {0x7F00, 0, "0.00"},                          // unnormal zero with a huge exponent
      {0x0000, uint64_t{1} << 63, "0.00"},          // pseudo-denormal
      {0x3FFF + 2, uint64_t{1} << 61, "1.00"},      // unnormal one
      {0x3FFF + 200, uint64_t{1} << 62, " 8.03469022129495138E+0059"},  // 2^199
  };
  for (const Case& c : cases) {
    const pc::Extended v = pc::FromBits(pc::ExtendedBits{c.significand, c.top});
    EXPECT_EQ(crt::FormatReal(v, 0, 2), c.text) << std::hex << c.top;
  }
}

// With the coprocessor traps on, a NaN must not reach an FPU comparison.
TEST(ConsoleFormat, FormattingNeverTripsATrap) {
  pc::EnableFpuTraps();
  const std::string nan = crt::RealStr(pc::kExtendedQuietNaN, 0, 2);
  const std::string big = crt::RealStr(pc::kExtendedMax, 0, 2);
  pc::DisableFpuTraps();
  EXPECT_EQ(nan, "NAN");
  EXPECT_EQ(big, " 1.18973149535723177E+4932");
}

}  // namespace
