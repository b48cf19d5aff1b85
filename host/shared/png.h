// Screen pictures as PNG files.
#pragma once

#include <string>

#include "host/shared/screen_image.h"
#include "host/shared/whole_file.h"

namespace host {

// Writes an 8-bit RGB PNG, whole or not at all (host/shared/whole_file.h);
// without `replace`, never over a file that is there. False, with the reason.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error, bool replace = true);

// What both PNG writers check before they encode: a picture with pixels, and
// a name that can be a regular file. False, with the reason.
inline bool PngWritable(const std::string& path, const RgbImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    *error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  return WritableAsFile(path, error);
}

}  // namespace host
