#include "pc/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

thread_local Machine* tls_machine = nullptr;

void NoMachine() {
  std::fprintf(stderr, "vorlenta: program code ran on a thread with no machine\n");
  std::abort();
}

FarPtr FarOf(const void* host) { return This().memory().FarOf(host); }

}  // namespace pc
