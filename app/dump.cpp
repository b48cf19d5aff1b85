// Placeholder until the pixel dump lands.
#include "app/dump.h"

namespace app {
void SaveBitMap() {}
}  // namespace app
