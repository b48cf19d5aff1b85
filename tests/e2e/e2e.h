// The end-to-end harness: runs a real binary in a fresh temporary directory,
// headless, and gives back what it printed, its exit status and the files it
// left. A run that hangs is killed after a generous time-out and reported as
// such, so a hung program fails its test instead of blocking the suite.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline constexpr const char* kBin = VORLENTA_BIN;
inline constexpr const char* kVbe12Bin = VORLENTA_VBE12_BIN;
inline constexpr const char* kFaultProbeBin = FAULT_PROBE_BIN;

// A fresh directory for one run, removed afterwards unless VORLENTA_E2E_KEEP is set.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorlenta_e2e_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~TempDir() {
    if (std::getenv("VORLENTA_E2E_KEEP") == nullptr) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct Result {
  int exit_code = -1;       // the exit status, or 128 + signal
  bool timed_out = false;   // killed after the time-out
  std::string out;          // standard output
  std::string err;          // standard error
};

struct RunSettings {
  std::chrono::seconds timeout{120};
  std::vector<std::string> env;    // NAME=value, added to the environment
  std::vector<std::string> unset;  // names taken out of the environment
  rlim_t file_size_limit = RLIM_INFINITY;  // bytes a file may grow to
};

// Runs binary with args in dir; standard input is /dev/null.
inline Result Run(const std::string& binary, const std::vector<std::string>& args, const fs::path& dir,
                  const RunSettings& settings = {}) {
  Result result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (settings.file_size_limit != RLIM_INFINITY) {
      rlimit limit{settings.file_size_limit, settings.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    for (const std::string& name : settings.unset) unsetenv(name.c_str());
    for (const std::string& e : settings.env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + settings.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

// Runs vorlenta headless with a key script.
inline Result RunKeys(const fs::path& dir, const std::string& keys, std::vector<std::string> more = {},
                      const std::string& binary = kBin) {
  std::vector<std::string> args = {"--display", "none", "--keys", keys};
  args.insert(args.end(), more.begin(), more.end());
  return Run(binary, args, dir);
}

// The CPU time a process has used, in clock ticks; -1 when it is gone.
inline long CpuTicks(pid_t pid) {
  auto stat = [&]() -> std::optional<std::string> {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    return text;
  }();
  if (!stat) return -1;
  std::istringstream fields(stat->substr(stat->rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Waits until a program that was at work idles (waits for a key): hardly any
// CPU time over a few readings. False after the time-out.
inline bool WaitIdle(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  constexpr auto kReading = std::chrono::milliseconds(250);
  constexpr long kIdleTicks = 2;  // the front-end's own frames and cursor
  constexpr int kQuietReadings = 2;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  long last = CpuTicks(pid);
  int quiet = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kReading);
    long now = CpuTicks(pid);
    if (now < 0) return false;
    quiet = now - last <= kIdleTicks ? quiet + 1 : 0;
    last = now;
    if (quiet >= kQuietReadings) return true;
  }
  return false;
}

inline std::string Describe(const Result& r) {
  std::ostringstream s;
  s << "exit " << r.exit_code << (r.timed_out ? " (timed out)" : "") << "\n--- stdout ---\n"
    << r.out << "--- stderr ---\n" << r.err;
  return s.str();
}

inline std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A text: file as its 25 lines (UTF-8, 80 characters each), trailing blanks
// dropped; empty when the file is missing or not 25 lines.
inline std::vector<std::string> ReadTextScreen(const fs::path& path) {
  std::vector<std::string> lines;
  auto text = ReadFile(path);
  if (!text) return lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() != 25) lines.clear();
  return lines;
}

// True when some line of the screen contains text.
inline bool ScreenShows(const std::vector<std::string>& screen, const std::string& text) {
  for (const std::string& line : screen)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// "MandData.txt": one line per pixel row, each index followed by a blank,
// lines ending in CR LF. Refuses anything else, saying where.
inline std::optional<std::vector<std::vector<int>>> ReadMandData(const fs::path& path, std::string* why) {
  auto text = ReadFile(path);
  if (!text) {
    *why = "no file " + path.string();
    return std::nullopt;
  }
  std::vector<std::vector<int>> rows;
  std::vector<int> row;
  size_t i = 0;
  const std::string& t = *text;
  while (i < t.size()) {
    if (t[i] == '\r') {
      if (i + 1 >= t.size() || t[i + 1] != '\n') {
        *why = "a CR without LF in line " + std::to_string(rows.size() + 1);
        return std::nullopt;
      }
      rows.push_back(std::move(row));
      row.clear();
      i += 2;
      continue;
    }
    size_t start = i;
    int value = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') value = value * 10 + (t[i++] - '0');
    if (i == start || i - start > 3 || value > 255 || (i - start > 1 && t[start] == '0') || i >= t.size() ||
        t[i] != ' ') {
      *why = "a malformed number in line " + std::to_string(rows.size() + 1) + " at column " +
             std::to_string(row.size() + 1);
      return std::nullopt;
    }
    row.push_back(value);
    ++i;
  }
  if (!row.empty()) {
    *why = "the last line has no line end";
    return std::nullopt;
  }
  return rows;
}

struct Png {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> At(unsigned x, unsigned y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

inline std::optional<Png> ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Png png{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) return std::nullopt;
  return png;
}

}  // namespace e2e
