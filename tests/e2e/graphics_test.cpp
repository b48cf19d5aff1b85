// Start-up against video BIOSes that cannot give the program its mode: the
// graphics error, an orderly stop and exit code 0; and the heap too small
// for the start-up's buffers.
#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace {

struct BiosCase {
  const char* name;
  const char* binary;
  std::vector<std::string> options;
  const char* message;  // nullptr: starts normally
};

TEST(E2eGraphics, StartUpOnEachVideoBios) {
  const BiosCase cases[] = {
      {"VBE 1.2 for the VBE 2.0 program", e2e::kBin, {"--vbe", "1.2"}, "Old VBE version"},
      {"VBE 1.2 for the VBE 1.2 program", e2e::kVbe12Bin, {"--vbe", "1.2"}, nullptr},
      {"VBE 2.0", e2e::kBin, {"--vbe", "2.0"}, nullptr},
      {"no VBE", e2e::kBin, {"--vbe", "none"}, "VBE not detected"},
      {"no VBE, VBE 1.2 program", e2e::kVbe12Bin, {"--vbe", "none"}, "VBE not detected"},
      {"no 640 x 480 mode", e2e::kBin, {"--modes", "13,100"}, "Mode not supported"},
      {"no window function", e2e::kBin, {"--no-window-function"}, nullptr},
  };
  for (const BiosCase& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    e2e::Result r = e2e::RunKeys(dir.path(), "text:screen.txt Esc", c.options, c.binary);
    EXPECT_EQ(r.exit_code, 0) << e2e::Describe(r);
    EXPECT_EQ(r.err.find("vector 9 was left hooked"), std::string::npos) << e2e::Describe(r);
    if (c.message == nullptr) {
      EXPECT_EQ(r.err.find("Graphics error"), std::string::npos) << e2e::Describe(r);
      EXPECT_TRUE(e2e::fs::exists(dir / "screen.txt"));
    } else {
      // It stops before it ever waits for a key.
      EXPECT_FALSE(e2e::fs::exists(dir / "screen.txt"));
      const std::string expected = std::string("Graphics error: ") + c.message;
      EXPECT_NE(r.err.find(expected), std::string::npos) << e2e::Describe(r);
      EXPECT_NE(r.err.find("Program terminated!"), std::string::npos) << e2e::Describe(r);
    }
  }
}

TEST(E2eGraphics, HeapTooSmallForStartUpIsError203) {
  e2e::TempDir dir;
  e2e::Result r = e2e::RunKeys(dir.path(), "Esc", {"--memory", "64"});
  EXPECT_EQ(r.exit_code, 203) << e2e::Describe(r);
  EXPECT_NE(r.out.find("Runtime error 203 at "), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.err.find("vector 9 was left hooked"), std::string::npos) << e2e::Describe(r);
}

}  // namespace
