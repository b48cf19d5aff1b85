// Placeholder until the keyboard side of the console lands.
#include "app/console.h"

namespace app {
bool KeyPressed() { return false; }
char ReadKey() { return 0; }
void HookCtrlBreak() {}
void CheckBreak() {}
}  // namespace app
