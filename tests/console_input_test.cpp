// Number input: the token forms on their own, then typed lines through the
// keyboard.
#include <gtest/gtest.h>

#include <fenv.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "app/console.h"
#include "app/console_number.h"
#include "pc/runtime.h"

namespace {

struct RealToken {
  const char* text;
  std::optional<long double> value;
};

const RealToken kRealTokens[] = {
    {"1e-3", 1e-3L},
    {"+.5", 0.5L},
    {"-2.", -2.0L},
    {"3E+2", 300.0L},
    {"42", 42.0L},
    {"0.1", 0.1L},
    {"007.50", 7.5L},
    {".", 0.0L},  // the point alone is a mantissa
    {"-.e5", 0.0L},
    {"1e0004", 1e4L},
    {"123456789012345678901234567890", 123456789012345678901234567890.0L},
    {"1e4931", 1e4931L},
    {"1.18973149535723176502e4932", LDBL_MAX},
    {"1e-4940", 1e-4940L},  // a denormal
    {"1e-4998", 0.0L},      // below the smallest value
    {"abc", std::nullopt},
    {"1,5", std::nullopt},
    {"1.2.3", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"e5", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1e2.5", std::nullopt},
    {"1.5x", std::nullopt},
    {"--1", std::nullopt},
    {"$10", std::nullopt},
    {"1e4999", std::nullopt},   // the exponent limit, either sign
    {"1e-4999", std::nullopt},
    {"1e-5000", std::nullopt},
    {"1e5000", std::nullopt},
    {"2e4932", std::nullopt},   // beyond the 80-bit range
    {"200e4930", std::nullopt},
    {"1e99999999999999999999", std::nullopt},
};

TEST(ConsoleTokens, RealForms) {
  for (const RealToken& t : kRealTokens) {
    const std::optional<long double> got = app::ParseRealToken(t.text);
    ASSERT_EQ(got.has_value(), t.value.has_value()) << '"' << t.text << '"';
    if (got) {
      EXPECT_EQ(*got, *t.value) << '"' << t.text << '"';
    }
  }
}

TEST(ConsoleTokens, SignOfZeroIsKept) {
  EXPECT_TRUE(std::signbit(*app::ParseRealToken("-0")));
  EXPECT_FALSE(std::signbit(*app::ParseRealToken("0")));
}

// glibc's conversion raises overflow on out-of-range text; with the traps on
// that would end the program instead of refusing the token.
TEST(ConsoleTokens, OutOfRangeIsRefusedUnderTrapsAndLeavesTheTrapsOn) {
  pc::EnableFpuTraps();
  const bool huge = app::ParseRealToken("1e5000").has_value();
  const bool beyond = app::ParseRealToken("200e4930").has_value();
  const bool tiny = app::ParseRealToken("1e-4998").has_value();
  const int traps = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_FALSE(huge);
  EXPECT_FALSE(beyond);
  EXPECT_TRUE(tiny);
  EXPECT_EQ(traps, FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  EXPECT_EQ(fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
}

TEST(ConsoleTokens, IntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"640", 640},
      {"+7", 7},
      {"-1", -1},
      {"0003", 3},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$80000000", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"$G", std::nullopt},
      {"$-1", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ParseIntToken(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
