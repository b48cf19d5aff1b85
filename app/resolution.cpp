// Placeholder until the resolution menu lands.
#include "app/resolution.h"

namespace app {
void SetGraphResolution() {}
}  // namespace app
