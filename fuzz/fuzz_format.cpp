// Every 80-bit pattern, unnormals and pseudo-denormals included, formats
// without a crash and reads back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kValueBytes = 10;
  if (size < kValueBytes + 2) return 0;
  long double value = 0;
  std::memcpy(&value, data, kValueBytes);
  fuzz::CheckRoundTrip(value, data[kValueBytes], data[kValueBytes + 1]);
  return 0;
}
