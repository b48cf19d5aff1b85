#include "pc/dos.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>

#include "pc/machine.h"
#include "pc/video_bios.h"

namespace pc {

namespace {

// Reserves a file's blocks; emscripten has no fallocate (and never gets here).
bool Reserve(int fd, uint64_t bytes) {
#if defined(__EMSCRIPTEN__)
  (void)fd;
  (void)bytes;
  return false;
#else
  return fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0;
#endif
}

constexpr int kMaxOpenFiles = 15;      // handles 5 to 19, as a default FILES= gives
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint32_t kParagraph = 16;
// Write-behind: bytes kept back per file, and the room reserved ahead at a time.
constexpr size_t kKeepBytes = 256 * 1024;
constexpr uint64_t kReserveBytes = 4 * 1024 * 1024;

// Writes all bytes unless the host refuses some; returns how many it took. A
// refusal other than a full disk or the file size limit (a broken pipe, an I/O
// error) leaves its errno in *error.
size_t WriteAll(int fd, const uint8_t* data, size_t count, int* error = nullptr) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error != nullptr && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) *error = errno;
    if (n <= 0) break;  // disk full, or the file size limit
    done += static_cast<size_t>(n);
  }
  return done;
}

// What a DOS create may open: a file, or a character device as DOS's own.
bool CreatableType(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

uint16_t DosErrorOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosErrTooManyFiles;
    default:
      return kDosErrAccessDenied;
  }
}

uint32_t RoundUp(uint32_t bytes) { return (bytes + kParagraph - 1) & ~(kParagraph - 1); }

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  heap_start_ = Linear(kHeapSeg, 0);
  uint32_t top = static_cast<uint32_t>(machine.config().memory_kib) * 1024u;
  if (top > kWindowLinear) top = kWindowLinear;
  heap_end_ = top > heap_start_ ? top : heap_start_;
  if (heap_end_ > heap_start_) free_[heap_start_] = heap_end_ - heap_start_;
}

Dos::~Dos() {
  for (auto& [handle, fd] : files_) {
    auto it = kept_.find(handle);
    if (it != kept_.end()) {
      FlushKept(fd, it->second);
      ReleaseRoom(fd, it->second);
    }
    close(fd);
  }
}

void Dos::Service(Regs& r) {
  switch (r.ah()) {
    case kDosSetVector:
      machine_.memory().SetVector(r.al(), MakeFar(r.ds, r.dx));
      return;
    case kDosGetVector: {
      FarPtr v = machine_.memory().Vector(r.al());
      r.es = FarSeg(v);
      r.bx = FarOff(v);
      return;
    }
    case kDosCreateFile: {
      std::string name;
      for (uint16_t off = r.dx; name.size() < 128; ++off) {
        uint8_t c = machine_.memory().Read8(r.ds, off);
        if (c == 0) break;
        name.push_back(static_cast<char>(c));
      }
      Result res = CreateFile(name);
      r.set_carry(res.error != 0);
      r.ax = res.error != 0 ? res.error : res.value;
      return;
    }
    case kDosCloseFile: {
      Result res = CloseFile(r.bx);
      r.set_carry(res.error != 0);
      if (res.error != 0) r.ax = res.error;
      return;
    }
    case kDosWriteFile: {
      Result res = WriteFile(r.bx, machine_.memory().At(r.ds, r.dx), r.cx);
      r.set_carry(res.error != 0);
      r.ax = res.error != 0 ? res.error : res.value;
      return;
    }
    default:
      r.set_carry(true);
      r.ax = 1;  // invalid function
      return;
  }
}

Dos::Result Dos::CreateFile(const std::string& name) {
  // This DOS has only the current directory: a name with a path is not found.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
    return {0, kDosErrPathNotFound};
  if (static_cast<int>(files_.size()) >= kMaxOpenFiles) return {0, kDosErrTooManyFiles};
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    // DOS refuses a directory, and a read-only file even to a privileged user.
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return {0, kDosErrAccessDenied};
    // A pipe, a socket or a disk device is no file DOS could create: refused
    // before opening, since opening a pipe blocks or breaks. A character
    // device is written like DOS's own (NUL, CON): /dev/full is a full disk.
    if (!CreatableType(st.st_mode)) return {0, kDosErrAccessDenied};
  }
  // Non-blocking and untruncated until fstat shows what it is: the name may
  // have become something else since the check above.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {0, DosErrorOfErrno(errno)};  // a FIFO without a reader: ENXIO, access denied
  if (fstat(fd, &st) != 0 || !CreatableType(st.st_mode)) {
    close(fd);
    return {0, kDosErrAccessDenied};
  }
  if (fcntl(fd, F_SETFL, 0) != 0 || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    uint16_t error = DosErrorOfErrno(errno);
    close(fd);
    return {0, error};
  }
  uint16_t handle = kFirstFileHandle;
  while (files_.count(handle) != 0) ++handle;
  files_[handle] = fd;
  return {handle, 0};
}

Dos::Result Dos::WriteFile(uint16_t handle, const uint8_t* data, uint16_t count) {
  if (handle == kStdOutHandle || handle == kStdErrHandle) {
    WriteConsole(std::string(reinterpret_cast<const char*>(data), count));
    return {count, 0};
  }
  auto it = files_.find(handle);
  if (it == files_.end()) return {0, kDosErrInvalidHandle};
  const int fd = it->second;
  WriteBehind& w = kept_[handle];
  // Bytes taken earlier did not all reach the file: this call takes none.
  if (w.lost) return {0, 0};
  if (Keep(fd, w, count)) {
    w.kept.insert(w.kept.end(), data, data + count);
    return {count, 0};
  }
  if (!FlushKept(fd, w)) return {0, 0};
  // Disk full or the size limit: DOS reports fewer bytes written, not an error.
  int error = 0;
  const auto done = static_cast<uint16_t>(WriteAll(fd, data, count, &error));
  w.offset += done;
  return {done, error != 0 ? DosErrorOfErrno(error) : uint16_t{0}};
}

// Whether count more bytes may wait in w: they fit the buffer (flushed to
// make room) and the room the disk holds for the file, which is reserved
// ahead within the file size limit. Where the host cannot reserve (a device,
// a pipe, a file system without it), every write goes straight through.
bool Dos::Keep(int fd, WriteBehind& w, uint16_t count) {
#if defined(__EMSCRIPTEN__)
  // The page's disk is memory: there is no room to reserve, nor to run out of.
  w.reservable = false;
#endif
  if (!w.reservable) return false;
  if (w.kept.capacity() == 0) {
    // Only a regular file's room can be reserved ahead.
    struct stat st;
    const off_t at = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
    if (at < 0) {
      w.reservable = false;
      return false;
    }
    w.offset = w.reserved_end = static_cast<uint64_t>(at);
    w.kept.reserve(kKeepBytes);
  }
  if (w.kept.size() + count > kKeepBytes && !FlushKept(fd, w)) return false;
  const uint64_t end = w.offset + w.kept.size() + count;
  if (end <= w.reserved_end) return true;
  uint64_t room = end + kReserveBytes;
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room = std::min<uint64_t>(room, limit.rlim_cur);
  // The room is held by a nameless file in the same folder rather than past
  // the file's end: however the process ends (a signal, a kill), the system
  // gives it back, and the file never keeps blocks beyond its last byte.
  if (w.room_fd < 0) w.room_fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (room < end || w.room_fd < 0 || !Reserve(w.room_fd, room - w.offset)) {
    // Near the limit, or no reservation to be had: the bytes kept so far are
    // within reserved room; this write and the later ones go through.
    w.reservable = false;
    return false;
  }
  w.reserved_end = room;
  return true;
}

bool Dos::FlushKept(int fd, WriteBehind& w) {
  if (w.kept.empty()) return !w.lost;
  // The room the kept bytes were promised goes to them as they are written.
  if (w.room_fd >= 0 && w.reserved_end >= w.offset + w.kept.size() &&
      ftruncate(w.room_fd, static_cast<off_t>(w.reserved_end - w.offset - w.kept.size())) != 0) {
    // The room stays held until the file closes; the write goes ahead all the same.
  }
  const size_t done = WriteAll(fd, w.kept.data(), w.kept.size());
  w.offset += done;
  if (done < w.kept.size()) w.lost = true;
  w.kept.clear();
  return !w.lost;
}

// The room still reserved goes back to the disk with the nameless file.
void Dos::ReleaseRoom(int, WriteBehind& w) {
  if (w.room_fd >= 0) close(w.room_fd);
  w.room_fd = -1;
  w.reserved_end = w.offset;
}

Dos::Result Dos::CloseFile(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return {0, kDosErrInvalidHandle};
  auto kept = kept_.find(handle);
  if (kept != kept_.end()) {
    // Bytes lost here were reported to no write: closing says so.
    const bool flushed = FlushKept(it->second, kept->second);
    ReleaseRoom(it->second, kept->second);
    kept_.erase(kept);
    if (!flushed) {
      close(it->second);
      files_.erase(it);
      return {0, kDosErrWriteFault};
    }
  }
  int rc = close(it->second);
  files_.erase(it);
  if (rc != 0) return {0, DosErrorOfErrno(errno)};
  return {0, 0};
}

void Dos::WriteConsole(const std::string& text) {
  for (char c : text) machine_.video_bios().Teletype(static_cast<uint8_t>(c));
}

FarPtr Dos::Allocate(uint16_t bytes) {
  uint32_t need = RoundUp(bytes == 0 ? 1 : bytes);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    uint32_t start = it->first;
    uint32_t left = it->second - need;
    free_.erase(it);
    if (left != 0) free_[start + need] = left;
    return MakeFar(static_cast<uint16_t>(start >> 4), static_cast<uint16_t>(start & 0xF));
  }
  return 0;
}

void Dos::Release(FarPtr block, uint16_t bytes) {
  uint32_t start = Linear(block);
  uint32_t size = RoundUp(bytes == 0 ? 1 : bytes);
  if (start < heap_start_ || start + size > heap_end_) return;
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start) return;  // already free
  // Merge with the neighbours so the arena does not fragment into slivers.
  if (next != free_.end() && start + size == next->first) {
    size += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += size;
      return;
    }
  }
  free_[start] = size;
}

uint32_t Dos::FreeBytes() const {
  uint32_t sum = 0;
  for (auto& [start, size] : free_) sum += size;
  return sum;
}

uint32_t Dos::LargestFree() const {
  uint32_t best = 0;
  for (auto& [start, size] : free_) best = size > best ? size : best;
  return best;
}

}  // namespace pc
