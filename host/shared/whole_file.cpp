#include "host/shared/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// The name a link leads to, so that writing it keeps the link; the name
// itself otherwise.
std::string Destination(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  free(resolved);
  return target;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WritableAsFile(const std::string& path, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  *error = "cannot write " + path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  return false;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, bool replace, std::string* error) {
  if (!WritableAsFile(path, error)) return false;
  const std::string target = Destination(path);
  std::string temp = FolderOf(target) + "/.vorlenta-XXXXXX";
  const int fd = mkstemp(temp.data());
  auto fail = [&](int why) {
    *error = "cannot write " + path + ": " + std::strerror(why);
    return false;
  };
  if (fd < 0) return fail(errno);
  // A short write is tried again, for the errno that says why it stopped.
  size_t done = 0;
  int why = 0;
  while (done < bytes.size() && why == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) why = n < 0 ? errno : ENOSPC;
    else done += static_cast<size_t>(n);
  }
  // The mode an ordinary create would give: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (why == 0 && fchmod(fd, 0666 & ~mask) != 0) why = errno;
  if (::close(fd) != 0 && why == 0) why = errno;
  if (why == 0) {
#ifdef RENAME_NOREPLACE
    const int rc = replace ? rename(temp.c_str(), target.c_str())
                           : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
#else
    // The page's virtual disk has no renameat2, and no other process that
    // could come between the look and the rename.
    struct stat there;
    const int rc = !replace && ::lstat(target.c_str(), &there) == 0 ? (errno = EEXIST, -1)
                                                                    : rename(temp.c_str(), target.c_str());
#endif
    if (rc != 0) why = errno;
  }
  if (why != 0) {
    ::unlink(temp.c_str());
    return fail(why);
  }
  return true;
}

}  // namespace host
