/*
 * Turns screen frames into numbered PNGs, or into one video by piping raw RGB to an ffmpeg child
 * process. Open settles the kind and the paths, Add numbers frames into a bounded queue, and the
 * threads that the first Add starts draw and write them outside the lock. The first failure is
 * kept in error_, after which queued frames are taken and dropped. Finish drains the queue, joins
 * the threads, waits for ffmpeg and renames the video; the destructor does the cleaning up that is
 * left if Finish was not called.
 */
#include "host/movie/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/shared/culprit.h"
#include "host/shared/font.h"
#include "host/shared/png.h"
#include "host/shared/screen_image.h"

extern char** environ;

namespace host::movie {

namespace {

// Frames handed in ahead of the writers at most: each is a copy of the screen.
constexpr size_t kFramesAhead = 8;
// PNGs are compressed on this many threads at once: each takes longer than a
// render, and the frames are files of their own. The pipe to ffmpeg takes
// them in order, from one.
constexpr unsigned kPngWriters = 6;

struct Extension {
  const char* suffix;
  MovieKind kind;
  const char* format;  // ffmpeg's name of the container
};
constexpr Extension kExtensions[] = {
    {".mp4", MovieKind::Mp4, "mp4"},
    {".webm", MovieKind::Webm, "webm"},
    {".gif", MovieKind::Gif, "gif"},
};

// The suffix must be given in lower case, as only the name's letters are lowered. A name that is
// nothing but the suffix, such as ".mp4", does not match.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

const char* FormatOf(MovieKind kind) {
  for (const Extension& e : kExtensions)
    if (e.kind == kind) return e.format;
  return "";
}

// "a.mp4" gives ".", "/a.mp4" gives "/" and "out/a.mp4" gives "out".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string PngName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", number);
  return name;
}

// The frame as a video shows it: rows repeated to the height a monitor gave
// the mode, so 320 x 200 and 640 x 400 come out at 4:3.
RgbImage ShownImage(const RgbImage& image) {
  const int shown = ShownHeight(image.width, image.height);
  if (shown == image.height) return image;
  RgbImage out;
  out.width = image.width;
  out.height = shown;
  const size_t row_bytes = static_cast<size_t>(image.width) * 3;
  out.rgb.resize(row_bytes * static_cast<size_t>(shown));
  for (int y = 0; y < shown; ++y) {
    const int from = SourceRow(y, image.height, shown);
    std::memcpy(&out.rgb[row_bytes * y], &image.rgb[row_bytes * from], row_bytes);
  }
  return out;
}

// A pipe may take only part of the data, so the loop goes on from the first byte not taken. A
// write that takes nothing counts as EIO, so the loop cannot spin on it.
bool WriteAll(int fd, const uint8_t* data, size_t size, int* errnum) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *errnum = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool MovieKindOf(const std::string& path, MovieKind* kind, std::string* why) {
  struct stat st {};
  // A folder that exists wins over its name: one called "x.mp4" gets PNGs.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *kind = MovieKind::PngFolder;
    return true;
  }
  for (const Extension& e : kExtensions) {
    if (EndsWithNoCase(path, e.suffix)) {
      *kind = e.kind;
      return true;
    }
  }
  *why = Culprit(path) + " is neither a folder (for PNG frames) nor a name ending in .mp4, .webm or .gif";
  return false;
}

std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string dirs = path;
  size_t start = 0;
  // The bound is <= so that an empty last entry counts too: for "/bin:" the second pass starts at
  // 5, the size, and looks in ".", which is what an empty PATH entry means.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/ffmpeg";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}

std::vector<std::string> EncoderArguments(MovieKind kind) {
  switch (kind) {
    case MovieKind::Mp4:
      // A low constant rate factor: the picture's sharp edges are what the
      // video is about. yuv420p is what every player takes.
      return {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p", "-movflags", "+faststart"};
    case MovieKind::Webm:
      // For VP9 a bitrate of 0 makes -crf a pure quality target instead of one capped by a
      // bitrate.
      return {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4",
              "-pix_fmt", "yuv420p"};
    case MovieKind::Gif:
      // A frame has at most the 256 colours of the DAC, so a palette of its
      // own keeps every pixel exact, without dithering.
      return {"-filter_complex",
              "[0:v]split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];"
              "[b][p]paletteuse=new=1:dither=none"};
    case MovieKind::PngFolder:
      break;
  }
  return {};
}

// The order matters: writers are joined before the pipe they use is closed, and the pipe is closed
// before waitpid, since ffmpeg ends only when its input does. Frames still queued are worked
// through first, because a writer leaves only on an empty queue.
MovieWriter::~MovieWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& writer : writers_) writer.join();
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  if (encoder_ > 0) {
    int status = 0;
    ::waitpid(encoder_, &status, 0);
  }
  // For PNG frames temp_path_ is empty, so nothing already written is removed.
  if (!temp_path_.empty() && !finished_) ::unlink(temp_path_.c_str());
}

bool MovieWriter::Open(const std::string& path, int fps, std::string* error) {
  path_ = path;
  fps_ = fps;
  if (!MovieKindOf(path, &kind_, error)) return false;
  if (kind_ == MovieKind::PngFolder) {
    if (::access(path.c_str(), W_OK) != 0) {
      *error = "cannot write in " + Culprit(path) + ": " + std::strerror(errno);
      return false;
    }
    // Add numbers frames from 1, so a folder that holds an earlier run's frames has this name in
    // it.
    const std::string first = path + "/" + PngName(1);
    if (::access(first.c_str(), F_OK) == 0) {
      *error = Culprit(first) + " is there already; frames are never written over (give an empty folder)";
      return false;
    }
    return true;
  }
  ffmpeg_ = FindFfmpeg();
  if (ffmpeg_.empty()) {
    *error = Culprit(path) +
             " needs the ffmpeg command to encode it, and there is none on PATH (on Debian: apt install ffmpeg); "
             "a folder gets PNG frames without it";
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = Culprit(path) + " is there and is not a regular file";
    return false;
  }
  const std::string folder = FolderOf(path);
  if (::access(folder.c_str(), W_OK) != 0) {
    *error = "cannot write in " + Culprit(folder) + ": " + std::strerror(errno);
    return false;
  }
  // The video is made under a name of its own and renamed once it is whole,
  // so a file of that name is replaced only by a playable one.
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "out/zoom.mp4" in process 42 is made as "out/.zoom.mp4.42.part". Being in the same folder, it
  // is on the same file system, which rename needs.
  temp_path_ = (folder == "/" ? std::string("/") : folder + "/") + "." + base + "." + std::to_string(::getpid()) +
               ".part";
  return true;
}

void MovieWriter::Add(pc::Frame frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Holds the caller back while eight frames wait, which bounds the memory used. The wait also
  // ends after a failure, because the writers go on emptying the queue.
  changed_.wait(lock, [this] { return queue_.size() < kFramesAhead; });
  if (!error_.empty()) return;
  queue_.emplace_back(++added_, std::move(frame));
  // A video gets one writer, which keeps its frames in order and lets WriteOne use the encoder's
  // fields without the lock.
  if (writers_.empty())
    for (unsigned n = kind_ == MovieKind::PngFolder ? kPngWriters : 1; n > 0; --n) writers_.emplace_back([this] { Work(); });
  changed_.notify_all();
}

bool MovieWriter::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !error_.empty();
}

int MovieWriter::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

void MovieWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // stop_ alone does not end a writer; the queue must be empty as well.
    if (queue_.empty()) return;
    auto [number, frame] = std::move(queue_.front());
    queue_.pop_front();
    // Counted under the same lock as the pop, so Finish cannot see an empty queue and no busy
    // writer while a frame is still in hand.
    ++busy_;
    const bool go_on = error_.empty();
    lock.unlock();
    // The pop made room, so a waiting Add can go on before the slow write starts.
    changed_.notify_all();
    std::string error;
    const bool ok = !go_on || WriteOne(number, frame, &error);
    lock.lock();
    --busy_;
    if (go_on && ok) ++written_;
    if (!ok && error_.empty()) error_ = error;
    changed_.notify_all();
  }
}

bool MovieWriter::WriteOne(int number, const pc::Frame& frame, std::string* error) {
  const Font* font = nullptr;
  static const Font kNoFont{};
  if (frame.text) {
    std::string why;
    font = ConsoleFont(&why);
    if (font == nullptr) {
      *error = "cannot draw a frame: " + why;
      return false;
    }
  }
  RgbImage image = FrameToImage(frame, font != nullptr ? *font : kNoFont);
  if (kind_ == MovieKind::PngFolder) {
    // Whole or not at all, and never over a file that came since the start.
    return WritePng(path_ + "/" + PngName(number), image, error, /*replace=*/false);
  }
  image = ShownImage(image);
  // ffmpeg must be told the frame size on its command line, and that is known only once the first
  // frame is drawn.
  if (encoder_ < 0 && !StartEncoder(image.width, image.height, error)) return false;
  // Raw video has no marks between frames: ffmpeg cuts the stream by byte count, 921600 for 640 x
  // 480, so one odd frame would shift all that follow.
  if (image.width != width_ || image.height != height_) {
    *error = "a frame of another size than the video's";
    return false;
  }
  int errnum = 0;
  if (!WriteAll(pipe_fd_, image.rgb.data(), image.rgb.size(), &errnum)) {
    *error = "ffmpeg stopped taking frames (" + std::string(std::strerror(errnum)) + ")";
    return false;
  }
  return true;
}

bool MovieWriter::StartEncoder(int width, int height, std::string* error) {
  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input open
  // and never see it end. The copy that dup2 makes on stdin does not carry the flag, so it
  // survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-s", size, "-r", std::to_string(fps_), "-i", "pipe:0"};
  for (std::string& a : EncoderArguments(kind_)) args.push_back(std::move(a));
  // The container has to be named, since ffmpeg cannot tell it from a name ending in ".part".
  for (const char* a : {"-f", FormatOf(kind_), "-y"}) args.emplace_back(a);
  args.push_back(temp_path_);
  std::vector<char*> argv;
  // These pointers go into the strings of args, so they are taken only after its last push_back; a
  // later one could move the strings.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own: the Ctrl-C that stops the flight must not
  // stop ffmpeg before it has closed the video. It gets the default SIGPIPE
  // and signal mask, whatever the host set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the message is made from rc and not from
  // errno.
  const int rc = posix_spawn(&pid, ffmpeg_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    *error = "cannot start " + Culprit(ffmpeg_) + ": " + std::strerror(rc);
    return false;
  }
  // Set only on success, so a positive encoder_ means a child that must still be waited for.
  encoder_ = pid;
  pipe_fd_ = fds[1];
  width_ = width;
  height_ = height;
  return true;
}

// Closing the pipe is what tells ffmpeg that the video is over; waiting first would block for
// good. Both fields go back to -1 so that the destructor neither closes nor waits again.
bool MovieWriter::EndEncoder(std::string* error) {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  int status = 0;
  pid_t got;
  do got = ::waitpid(encoder_, &status, 0);
  while (got < 0 && errno == EINTR);
  encoder_ = -1;
  if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "ffmpeg failed (" +
             (got >= 0 && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "status " + std::to_string(WEXITSTATUS(status))) +
             ")";
    return false;
  }
  return true;
}

// The last Add must have returned before this is called, as the writers are gone afterwards.
bool MovieWriter::Finish(std::string* error) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& writer : writers_) writer.join();
  writers_.clear();
  std::string why;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    why = error_;
  }
  if (kind_ == MovieKind::PngFolder) {
    finished_ = true;
    if (!why.empty()) *error = why;
    return why.empty();
  }
  if (encoder_ > 0) {
    std::string ended;
    // ffmpeg is waited for even after a failure, but its own ending is reported only when nothing
    // failed earlier, so the first cause is the one named.
    if (!EndEncoder(&ended) && why.empty()) why = ended;
  } else if (why.empty()) {
    why = "no frame was made";
  }
  // Reached with an empty reason only if each frame was written and ffmpeg exited with 0; until
  // then a file already at path_ is untouched.
  if (why.empty() && ::rename(temp_path_.c_str(), path_.c_str()) != 0)
    why = "cannot name the video " + Culprit(path_) + ": " + std::strerror(errno);
  if (!why.empty()) {
    ::unlink(temp_path_.c_str());
    *error = why;
    return false;
  }
  finished_ = true;
  return true;
}

}  // namespace host::movie
