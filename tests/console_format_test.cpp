// Number text as the console writes it.
#include <gtest/gtest.h>

#include <fenv.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include "crt/console.h"
#include "crt/console_number.h"
#include "pc/runtime.h"

namespace {

struct RealCase {
  long double value;
  int width, decimals;
  const char* text;
};

// The values the screens show, then the rules one by one.
const RealCase kRealCases[] = {
    // info screen fields
    {-0.5L, 18, 15, "-0.500000000000000"},
    {0.0L, 18, 15, " 0.000000000000000"},
    {2.0L, 18, 15, " 2.000000000000000"},
    {0.5L, 18, 9, "       0.500000000"},
    {-0.25L, 4, 2, "-0.25"},  // wider than its field: not cut
    {5.0L, 6, 2, "  5.00"},
    {0.0L, 0, 0, "0"},
    // negative values keep their sign when they round to zero; -0 is not negative
    {-0.001L, 0, 2, "-0.00"},
    {-0.4L, 0, 0, "-0"},
    {-LDBL_TRUE_MIN, 0, 3, "-0.000"},
    {-0.0L, 0, 3, "0.000"},
    // half away from zero, on the decimal digits
    {0.5L, 0, 0, "1"},
    {1.5L, 0, 0, "2"},
    {2.5L, 0, 0, "3"},
    {-0.5L, 0, 0, "-1"},
    {-2.5L, 0, 0, "-3"},
    {0.125L, 0, 2, "0.13"},
    {0.375L, 0, 2, "0.38"},
    {0.15L, 0, 1, "0.2"},      // stored a hair below 0.15; its 18 digits end in 5
    {1.005L, 0, 2, "1.01"},
    {0.149L, 0, 1, "0.1"},
    {9.995L, 0, 2, "10.00"},   // the carry adds an integer digit
    {999.9999L, 8, 2, " 1000.00"},
    // at most 18 significant digits, the rest as zeros
    {123456789012345678901.0L, 0, 2, "123456789012345679000.00"},
    {1.0L / 3.0L, 0, 20, "0.33333333333333333300"},
    {0.1L, 0, 25, "0.1000000000000000000000000"},  // exactly 0.10000000000000000000135...
    {2.0L / 3.0L, 0, 18, "0.666666666666666667"},
    {1e35L, 0, 0, "100000000000000000000000000000000000"},
    {LDBL_TRUE_MIN, 0, 5, "0.00000"},
    {1e-20L, 0, 25, "0.0000000000000000000100000"},
    // the exponent form from 1E36 up; decimals do not apply
    {1e36L, 0, 2, " 1.00000000000000000E+0036"},
    {-1e36L, 30, 2, "    -1.00000000000000000E+0036"},
    {1.5e36L, 0, 15, " 1.50000000000000000E+0036"},
    {9.99999999999999999999e40L, 0, 0, " 1.00000000000000000E+0041"},
    {LDBL_MAX, 0, 0, " 1.18973149535723177E+4932"},
    {-LDBL_MAX, 27, 0, " -1.18973149535723177E+4932"},
    // the run time never lets these be made, but they must not break the text
    {std::numeric_limits<long double>::infinity(), 0, 2, "INF"},
    {-std::numeric_limits<long double>::infinity(), 5, 2, " -INF"},
    {std::numeric_limits<long double>::quiet_NaN(), 0, 2, "NAN"},
};

TEST(ConsoleFormat, RealsAsFixedPointOrExponentForm) {
  for (const RealCase& c : kRealCases) {
    EXPECT_EQ(crt::RealStr(c.value, c.width, c.decimals), c.text)
        << "value " << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(ConsoleFormat, ManyDecimalsArePaddedWithZeros) {
  const std::string text = crt::RealStr(0.5L, 0, 255);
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
    long double v = 0;
    std::memcpy(&v, &c.significand, sizeof c.significand);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &c.top, sizeof c.top);
    EXPECT_EQ(crt::FormatReal(v, 0, 2), c.text) << std::hex << c.top;
  }
}

// With the coprocessor traps on, a NaN must not reach an FPU comparison.
TEST(ConsoleFormat, FormattingNeverTripsATrap) {
  pc::EnableFpuTraps();
  const std::string nan = crt::RealStr(std::numeric_limits<long double>::quiet_NaN(), 0, 2);
  const std::string big = crt::RealStr(LDBL_MAX, 0, 2);
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(nan, "NAN");
  EXPECT_EQ(big, " 1.18973149535723177E+4932");
}

}  // namespace
