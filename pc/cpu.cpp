/*
 * Out-of-line helpers for reaching the calling thread's machine.
 */
#include "pc/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace pc {


void NoMachine() {
  std::fprintf(stderr, "vorlenta: program code ran on a thread with no machine\n");
  // Must not return: This() would go on to dereference null.
  std::abort();
}

FarPtr FarOf(const void* host) { return This().memory().FarOf(host); }

}  // namespace pc
