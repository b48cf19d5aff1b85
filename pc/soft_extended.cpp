/*
 * Holds each thread's exception state and raises its traps.
 */
#include "pc/soft_extended.h"

namespace pc {

thread_local constinit unsigned tls_soft_flags = 0;
thread_local constinit unsigned tls_soft_traps = 0;

// If inlined, this would report the caller's own return address.
void RaiseSoftTrap(unsigned exceptions) { RaiseFpuTrap(exceptions, __builtin_return_address(0)); }

}  // namespace pc
