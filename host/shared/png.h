// Screen pictures as PNG files.
#pragma once

#include <string>

#include "host/shared/screen_image.h"

namespace host {

// Writes an 8-bit RGB PNG, whole or not at all (host/shared/whole_file.h);
// without `replace`, never over a file that is there. False, with the reason.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error, bool replace = true);

}  // namespace host
