#include "host/shared/png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// libpng reports through a callback and then longjmps; keep its words.
void OnPngError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  if (why != nullptr) *why = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The part that libpng may longjmp out of: no object with a destructor lives here.
bool Encode(png_structp png, png_infop info, FILE* file, png_uint_32 width, png_uint_32 height,
            png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, rows, height);
  png_write_end(png, info);
  return true;
}

// Only a half-written regular file goes; a device or a link's target stays.
void RemoveHalfWritten(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    *error = "cannot write " + path + ": the picture is empty";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string why;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    RemoveHalfWritten(path);
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  std::vector<png_const_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[y] = &image.rgb[static_cast<size_t>(y) * image.width * 3];

  bool ok = Encode(png, info, file, static_cast<png_uint_32>(image.width),
                   static_cast<png_uint_32>(image.height), const_cast<png_bytepp>(rows.data()));
  png_destroy_write_struct(&png, &info);
  // A full disk shows only when the buffered bytes reach the file.
  errno = 0;
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int flush_errno = errno;
  bool closed = std::fclose(file) == 0;
  if (ok && (!flushed || !closed)) {
    ok = false;
    why = std::strerror(flush_errno != 0 ? flush_errno : (errno != 0 ? errno : EIO));
  }
  if (!ok) {
    RemoveHalfWritten(path);
    *error = "cannot write " + path + ": " + (why.empty() ? "write error" : why);
  }
  return ok;
}

}  // namespace host
