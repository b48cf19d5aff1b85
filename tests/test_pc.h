// A virtual PC bound to the test's thread, the starting point of most tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/program.h"
#include "pc/cpu.h"
#include "pc/machine.h"

class PcTest : public ::testing::Test {
 protected:
  // A new PC runs the program from its start: every module's variables too,
  // so tests in one process do not see each other's state.
  explicit PcTest(pc::Config config = {}) : machine_(std::make_unique<pc::Machine>(std::move(config))), bind_(*machine_) {
    app::ResetState();
  }

  pc::Machine& machine() { return *machine_; }
  pc::Memory& memory() { return machine_->memory(); }

 private:
  std::unique_ptr<pc::Machine> machine_;
  pc::ScopedBind bind_;
};
