#include <cstdio>

#include "app/program.h"
#include "pc/machine.h"
#include "pc/runtime.h"

int main() {
  pc::Machine machine;
  return pc::RunProgram(machine, &app::Main);
}
