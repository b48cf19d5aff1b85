// Every test starts from the program's start state, whatever ran before it in
// the same process (a shuffled run, a filter): every module's variables as at
// program start, the floating-point environment (a test that unmasked the
// traps and stopped before masking them again must not trap the next), and
// the working directory the run began in, even when a test before it left the
// process in a folder it removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfenv>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"

namespace {

class StartState final : public ::testing::EmptyTestEventListener {
 public:
  StartState() {
    std::fegetenv(&start_env_);
    if (getcwd(start_dir_, sizeof start_dir_) == nullptr) {
      std::perror("tests: the working directory");
      std::exit(1);
    }
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    app::ResetState();
    std::fesetenv(&start_env_);
    if (chdir(start_dir_) != 0) {
      std::perror(start_dir_);
      std::exit(1);
    }
  }

 private:
  std::fenv_t start_env_;
  char start_dir_[PATH_MAX];
};

// Registered before main runs: the listeners own it.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StartState);
  return true;
}();

}  // namespace
