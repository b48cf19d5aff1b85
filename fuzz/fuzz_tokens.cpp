// Typed tokens: the readers must answer every byte string without a crash, and
// whatever they accept must format and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int decimals = data[0];
  const std::string_view token(reinterpret_cast<const char*>(data + 1), size - 1);
  if (const auto real = crt::ParseRealToken(token)) fuzz::CheckRoundTrip(*real, 0, decimals);
  if (const auto integer = crt::ParseIntToken(token)) {
    const std::string text = crt::FormatInt(*integer, 0);
    if (crt::ParseIntToken(text) != integer) fuzz::Fail("integer did not read back", text);
  }
  return 0;
}
