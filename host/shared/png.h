// Screen pictures as PNG files.
#pragma once

#include <string>

#include "host/shared/screen_image.h"

namespace host {

// Writes an 8-bit RGB PNG. False, with the reason, when the file cannot be
// created or written; a half-written file is removed.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

}  // namespace host
