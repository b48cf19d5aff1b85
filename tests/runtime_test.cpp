#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/runtime.h"

TEST(Runtime, NormalEndReturnsZero) {
  pc::Machine m;
  EXPECT_EQ(pc::RunProgram(m, [] {}), 0);
}
