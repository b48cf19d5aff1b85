#include "host/shared/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/shared/whole_file.h"

namespace host {

namespace {

// libpng reports through a callback and then longjmps; keep its words.
void OnPngError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why != nullptr) *why = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}

void OnPngFlush(png_structp) {}

// The part that libpng may longjmp out of: no object with a destructor lives here.
bool Encode(png_structp png, png_infop info, std::string* out, png_uint_32 width, png_uint_32 height,
            png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, rows, height);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image, std::string* error, bool replace) {
  // Encoded in memory, then written whole: the file's own errors are the
  // host's (a full disk), never libpng's "Write Error".
  if (!PngWritable(path, image, error)) return false;
  std::string why;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  std::vector<png_const_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[y] = &image.rgb[static_cast<size_t>(y) * image.width * 3];
  std::string bytes;
  const bool ok = Encode(png, info, &bytes, static_cast<png_uint_32>(image.width),
                         static_cast<png_uint_32>(image.height), const_cast<png_bytepp>(rows.data()));
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    *error = "cannot write " + path + ": " + (why.empty() ? "the picture cannot be encoded" : why);
    return false;
  }
  return WriteWholeFile(path, bytes, replace, error);
}

}  // namespace host
