// No display: the key script answers every wait.
#pragma once

#include <memory>

#include "host/shared/frontend.h"

namespace host {

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

}  // namespace host
