#include "pc/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
thread_local Machine* tls_machine = nullptr;
}

Machine& This() {
  if (tls_machine == nullptr) {
    std::fprintf(stderr, "vorlenta: program code ran on a thread with no machine\n");
    std::abort();
  }
  return *tls_machine;
}

Machine* Bound() { return tls_machine; }
void Bind(Machine* machine) { tls_machine = machine; }

FarPtr FarOf(const void* host) { return This().memory().FarOf(host); }

}  // namespace pc
