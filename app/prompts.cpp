// Placeholder until the prompts land.
#include "app/prompts.h"

namespace app {
void SetPoint() {}
void SetMagnify() {}
void SetRadius() {}
}  // namespace app
