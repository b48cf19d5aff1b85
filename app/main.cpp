/*
 * Starts the console, then installs the keyboard driver and restores it.
 */
#include "app/console.h"
#include "app/program.h"
#include "keyboard/keyboard.h"

namespace app {

void Main() {
  InitConsole();
  keyboard::SetKeyDriver();
  keyboard::RestoreKeyDriver();
}

}  // namespace app
