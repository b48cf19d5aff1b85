// DOS files as the pixel dump uses them: create or empty, write, close, and
// the error numbers DOS gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "test_pc.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh current directory.
class DosTest : public PcTest {
 protected:
  DosTest() {
    char tmpl[] = "/tmp/vorlenta-dos-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~DosTest() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  pc::Dos& dos() { return machine().dos(); }
  static std::string Read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_, old_;
};

TEST_F(DosTest, CreateEmptiesAnExistingFile) {
  std::ofstream("MandData.txt") << "old contents that must go";
  auto h = dos().CreateFile("MandData.txt");
  ASSERT_EQ(h.error, 0);
  const uint8_t bytes[] = {'0', ' ', '\r', '\n'};
  auto w = dos().WriteFile(h.value, bytes, sizeof bytes);
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(w.value, sizeof bytes);
  EXPECT_EQ(dos().CloseFile(h.value).error, 0);
  EXPECT_EQ(Read("MandData.txt"), "0 \r\n");
}

TEST_F(DosTest, CreateErrors) {
  fs::create_directory("MandData.txt");
  EXPECT_EQ(dos().CreateFile("MandData.txt").error, pc::kDosErrAccessDenied);
  EXPECT_EQ(dos().CreateFile("missing/MandData.txt").error, pc::kDosErrPathNotFound);
  EXPECT_EQ(dos().CloseFile(77).error, pc::kDosErrInvalidHandle);
}

TEST_F(DosTest, ReadOnlyFileIsAccessDeniedEvenForRoot) {
  std::ofstream("ro.txt") << "keep";
  chmod("ro.txt", 0444);
  EXPECT_EQ(dos().CreateFile("ro.txt").error, pc::kDosErrAccessDenied);
  EXPECT_EQ(Read("ro.txt"), "keep");
}

// A character device is written as DOS writes its own: /dev/full is a full
// disk, so the write comes up short and no error is set.
TEST_F(DosTest, FullDiskGivesAShortWrite) {
  fs::create_symlink("/dev/full", "MandData.txt");
  auto h = dos().CreateFile("MandData.txt");
  ASSERT_EQ(h.error, 0);
  const uint8_t bytes[16] = {};
  auto w = dos().WriteFile(h.value, bytes, sizeof bytes);
  EXPECT_LT(w.value, sizeof bytes);
  EXPECT_EQ(w.error, 0);
  dos().CloseFile(h.value);
}

// The disk of the WebAssembly build (emscripten's) has no FIFOs, sockets,
// /proc or file size limit: the tests of those are the native host's.
#if defined(__EMSCRIPTEN__)
#define SKIP_ON_THE_PAGES_DISK() GTEST_SKIP() << "the page's disk has no such files"
#else
#define SKIP_ON_THE_PAGES_DISK() (void)0
#endif

// Names that are no file DOS could create: refused at once, nothing opened
// or changed. A FIFO with no reader would block an ordinary open for ever.
TEST_F(DosTest, APipeOrSocketIsAccessDenied) {
  SKIP_ON_THE_PAGES_DISK();
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"a FIFO nobody reads", [] { ASSERT_EQ(mkfifo("MandData.txt", 0666), 0); }},
      {"a socket", [] {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strcpy(addr.sun_path, "MandData.txt");
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("MandData.txt");
    c.make();
    const auto type = fs::symlink_status("MandData.txt").type();
    EXPECT_EQ(dos().CreateFile("MandData.txt").error, pc::kDosErrAccessDenied);
    EXPECT_EQ(fs::symlink_status("MandData.txt").type(), type);
  }
}

TEST_F(DosTest, AFifoWithAReaderGetsNoBytes) {
  SKIP_ON_THE_PAGES_DISK();
  ASSERT_EQ(mkfifo("MandData.txt", 0666), 0);
  int reader = open("MandData.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(dos().CreateFile("MandData.txt").error, pc::kDosErrAccessDenied);
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "no writer ever came";
  close(reader);
}

// The descriptor behind a DOS handle, found by the file it has open.
int DescriptorOf(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST_F(DosTest, AWriteThatFailsGivesTheErrorOfItsErrno) {
  SKIP_ON_THE_PAGES_DISK();
  auto h = dos().CreateFile("MandData.txt");
  ASSERT_EQ(h.error, 0);
  // The file's descriptor turns into a pipe whose reader has gone: EPIPE.
  const int fd = DescriptorOf(fs::current_path() / "MandData.txt");
  ASSERT_GE(fd, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  dup2(p[1], fd);
  close(p[1]);
  void (*saved_handler)(int) = signal(SIGPIPE, SIG_IGN);
  const uint8_t bytes[4] = {};
  auto w = dos().WriteFile(h.value, bytes, sizeof bytes);
  signal(SIGPIPE, saved_handler);
  EXPECT_EQ(w.error, pc::kDosErrAccessDenied);
  dos().CloseFile(h.value);
}

// Writes are kept back, but only as far as the file may grow: the call that
// crosses a file size limit is the one that comes up short, by the bytes past it.
TEST_F(DosTest, AShortWriteComesInTheCallThatCrossesTheSizeLimit) {
  SKIP_ON_THE_PAGES_DISK();
  constexpr rlim_t kLimit = 10000;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = kLimit;
  setrlimit(RLIMIT_FSIZE, &small);

  auto h = dos().CreateFile("MandData.txt");
  ASSERT_EQ(h.error, 0);
  std::string chunk(4096, 'x');
  std::vector<uint16_t> taken;
  for (int i = 0; i < 4; ++i) {
    chunk[0] = static_cast<char>('a' + i);
    taken.push_back(dos().WriteFile(h.value, reinterpret_cast<const uint8_t*>(chunk.data()), 4096).value);
  }
  EXPECT_EQ(dos().CloseFile(h.value).error, 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_EQ(taken, (std::vector<uint16_t>{4096, 4096, 10000 - 8192, 0}));
  const std::string got = Read("MandData.txt");
  ASSERT_EQ(got.size(), kLimit);
  EXPECT_EQ(got[0], 'a');
  EXPECT_EQ(got[4096], 'b');
  EXPECT_EQ(got[8192], 'c');
}

TEST_F(DosTest, KeptBytesReachTheFileAtCloseAndNoRoomStaysReserved) {
  auto h = dos().CreateFile("MandData.txt");
  ASSERT_EQ(h.error, 0);
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = std::to_string(i) + " \r\n";
    want += line;
    ASSERT_EQ(dos().WriteFile(h.value, reinterpret_cast<const uint8_t*>(line.data()),
                              static_cast<uint16_t>(line.size())).value,
              line.size());
  }
  // The room kept for the bytes not yet written is not the file's: a run
  // killed now leaves no blocks past the file's end.
  struct stat st {};
  ASSERT_EQ(stat("MandData.txt", &st), 0);
  EXPECT_LE(st.st_blocks * 512, st.st_size + 64 * 1024) << "room reserved past the end while open";
  EXPECT_EQ(dos().CloseFile(h.value).error, 0);
  EXPECT_EQ(Read("MandData.txt"), want);
  ASSERT_EQ(stat("MandData.txt", &st), 0);
  EXPECT_LE(st.st_blocks * 512, st.st_size + 64 * 1024) << "reserved room given back";
}

TEST_F(DosTest, ServicesThroughInt21) {
  // Vector get/set round trip, as the keyboard driver uses it.
  pc::Regs r{};
  r.ax = 0x3509;
  pc::intr(pc::kDosVector, r);
  const pc::FarPtr old = pc::MakeFar(r.es, r.bx);
  EXPECT_EQ(old, memory().Vector(9));
  r = {};
  r.ax = 0x2509;
  r.ds = 0x1234;
  r.dx = 0x5678;
  pc::intr(pc::kDosVector, r);
  EXPECT_EQ(memory().Vector(9), pc::MakeFar(0x1234, 0x5678));
}

}  // namespace
