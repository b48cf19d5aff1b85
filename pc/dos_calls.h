// The DOS vector services as the program's run-time library calls them.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/dos.h"

namespace pc {

inline FarPtr GetIntVec(uint8_t vector) {
  Regs r;
  r.set_ah(kDosGetVector);
  r.set_al(vector);
  intr(kDosVector, r);
  return MakeFar(r.es, r.bx);
}

inline void SetIntVec(uint8_t vector, FarPtr handler) {
  Regs r;
  r.set_ah(kDosSetVector);
  r.set_al(vector);
  r.ds = FarSeg(handler);
  r.dx = FarOff(handler);
  intr(kDosVector, r);
}

}  // namespace pc
