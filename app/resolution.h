// The resolution menu.
#pragma once

namespace app {

void SetGraphResolution();

}  // namespace app
