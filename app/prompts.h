// The value prompts: a new centre, magnification or radius typed in.
#pragma once

namespace app {

void SetPoint();
void SetMagnify();
void SetRadius();

}  // namespace app
