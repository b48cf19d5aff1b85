// Placeholder until the screens land.
#include "app/screens.h"

namespace app {
void Typs(uint8_t, uint8_t, std::string_view, uint8_t) {}
void Typf(uint8_t, uint8_t, long double, uint8_t, uint8_t) {}
void Divider(uint8_t, uint8_t) {}
void ShowText() {}
void ShowHelp() {}
}  // namespace app
