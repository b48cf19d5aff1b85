// Recordings end to end, headless: a script's run recorded and replayed with
// --verify and --frames, a changed recording caught at the wait it changes,
// and what --record, --verify and --frames refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "e2e/e2e.h"

namespace {

// The README's example: render, cursor on, zoom in, zoom, dump, leave.
const std::vector<std::string> kExample = {"r", "Space", "3", "a", "f", "Esc"};

// The pattern has to fit a whole line, since regex_match does not search inside one. Kept lines
// come back in their order, each closed with a newline even if the text's last line had none, and
// no match gives an empty string.
std::string Lines(const std::string& text, const std::regex& line) {
  std::string out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, line)) out += l + "\n";
  return out;
}

// Every core busy with a process of its own, for as long as the object
// lives (and never past a minute and a half, should the test die).
class CpuLoad {
 public:
  // hardware_concurrency may answer 0 when the count is unknown, so at least one process is
  // started.
  CpuLoad() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      pid_t pid = fork();
      // The child stays in the endless loop below and never returns from the constructor; if it
      // did, a second copy of the test program would go on running the tests. The alarm's default
      // action ends it even if nobody kills it.
      if (pid == 0) {
        alarm(90);
        // volatile makes each step count as a visible effect, so the loop can be neither dropped
        // nor assumed to end.
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      // A failed fork gives -1 and must not be stored: kill(-1, SIGKILL) in the destructor would
      // go to every process this user may signal.
      if (pid > 0) pids_.push_back(pid);
    }
  }
  // All are killed before the first is waited for, so none goes on spinning while another is
  // reaped. The wait clears the zombies and makes sure the cores are free again when the object is
  // gone.
  ~CpuLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  // A copy would kill and reap the same process ids twice, and an id already reaped may by then
  // belong to another process.
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// Keys that come while the zoom cursor moves (each move waits for the
// display's retrace), while a render runs (Esc stops it part way) and while
// the dump is written.
constexpr const char* kKeysWhileItWorks =
    "r Space Right Right Right after:2398:Right after:7780:Down after:7784:Down after:13354:Shift+Down 3 a "
    "after:700:Esc shot:stopped.png r after:3000:Left Space f after:20:Up shot:end.png Esc";

TEST(E2eRecord, KeysWhileTheProgramWorksGoInAtTheSamePointAtAnyTimingAndUnderLoad) {
  // An empty optional stands for a file that was not there, which is kept apart from a file that
  // is there but empty.
  struct Outcome {
    std::optional<std::string> dump, recording, stopped, end;
  };
  // Each run gets a directory of its own, so a file left by one run cannot pass for the output of
  // the next. The check inside is an EXPECT because gtest's ASSERT macros return without a value,
  // which a lambda returning an Outcome cannot do.
  auto run = [](const char* load) {
    e2e::TempDir dir;
    e2e::Result r = e2e::RunKeys(dir.path(), kKeysWhileItWorks, {"--record", "rec.keys"});
    EXPECT_EQ(r.exit_code, 0) << load << "\n" << e2e::Describe(r);
    return Outcome{e2e::ReadFile(dir / "MandData.txt"), e2e::ReadFile(dir / "rec.keys"),
                   e2e::ReadFile(dir / "stopped.png"), e2e::ReadFile(dir / "end.png")};
  };
  const Outcome first = run("idle");
  // Two missing files compare equal, so the comparisons below prove something only once the first
  // run is known to have left all four.
  ASSERT_TRUE(first.dump && first.recording && first.stopped && first.end);
  // The timed key stands on a line of its own with its after: prefix kept, so the recording holds
  // the point where the key went in and not just the key.
  EXPECT_NE(first.recording->find("\nafter:700:Esc\n"), std::string::npos) << *first.recording;
  // The comparisons are made with == inside EXPECT_TRUE, so a failure prints a short label and not
  // a whole dump or the bytes of a PNG.
  auto same = [&](const Outcome& o, const std::string& what) {
    EXPECT_TRUE(o.dump == first.dump) << what << ": the dump";
    EXPECT_TRUE(o.recording == first.recording) << what << ": the recording\n" << o.recording.value_or("");
    EXPECT_TRUE(o.stopped == first.stopped) << what << ": the screen where Esc stopped the render";
    EXPECT_TRUE(o.end == first.end) << what << ": the last screen";
  };
  for (int i = 0; i < 2; ++i) same(run("idle"), "idle run " + std::to_string(i + 2));
  {
    // The block ends the load before the replay below starts.
    CpuLoad load;
    for (int i = 0; i < 3; ++i) same(run("loaded"), "run under load " + std::to_string(i + 1));
  }
  // And the recording replays to the same dump.
  e2e::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program opens it. The directory is new, so the dump compared at the end can only be the
  // replay's.
  std::ofstream(dir / "rec.keys") << *first.recording;
  e2e::Result replayed = e2e::Run(e2e::kBin, {"--keys-file", "rec.keys", "--display", "none", "--verify"}, dir.path());
  EXPECT_EQ(replayed.exit_code, 0) << e2e::Describe(replayed);
  EXPECT_TRUE(e2e::ReadFile(dir / "MandData.txt") == first.dump);
}

TEST(E2eRecord, AReplaysFramesAreTheRecordedRunsScreensAtItsWaits) {
  e2e::TempDir dir;
  std::string keys;
  // The shot comes before its key and so shows the screen the key was typed at: "shot:1.png r
  // shot:2.png Space" and so on up to "shot:6.png Esc".
  for (size_t i = 0; i < kExample.size(); ++i) keys += "shot:" + std::to_string(i + 1) + ".png " + kExample[i] + " ";
  e2e::Result recorded = e2e::RunKeys(dir.path(), keys, {"--record", "zoom.keys"});
  ASSERT_EQ(recorded.exit_code, 0) << e2e::Describe(recorded);
  auto recording = e2e::ReadFile(dir / "zoom.keys");
  ASSERT_TRUE(recording);
  // Each key under the digest of the wait it was typed at; the shots are not keys.
  EXPECT_EQ(Lines(*recording, std::regex("[^#].*")), "r\nSpace\n3\na\nf\nEsc\n") << *recording;
  // The pattern wants exactly 16 lower-case hex digits, so a digest of another length would be
  // missing from the count below. Six keys mean six waits and six digest lines.
  std::string digests = Lines(*recording, std::regex("## screen [0-9a-f]{16}"));
  EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), static_cast<long>(kExample.size())) << *recording;

  // The replay runs in a subdirectory so that its MandData.txt does not replace the one it is
  // compared with; hence the "../" in its arguments. The frames folder is made first because
  // --frames refuses one that is missing.
  e2e::fs::create_directory(dir / "replay");
  e2e::fs::create_directory(dir / "frames");
  e2e::Result replayed = e2e::Run(e2e::kBin, {"--keys-file", "../zoom.keys", "--display", "none", "--verify",
                                              "--frames", "../frames"}, dir / "replay");
  ASSERT_EQ(replayed.exit_code, 0) << e2e::Describe(replayed);
  EXPECT_EQ(e2e::ReadFile(dir / "replay" / "MandData.txt"), e2e::ReadFile(dir / "MandData.txt"));
  // The count catches a picture too many, which the loop below, looking only for the names it
  // expects, would not notice.
  size_t frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(dir / "frames")) frames += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(frames, kExample.size()) << "one picture per wait";
  for (size_t i = 1; i <= kExample.size(); ++i) {
    char name[32];
    // Frames are numbered from 1 with five digits, so wait 3 is frame-00003.png and is compared
    // with 3.png.
    std::snprintf(name, sizeof name, "frame-%05zu.png", i);
    auto frame = e2e::ReadFile(dir / "frames" / name);
    ASSERT_TRUE(frame) << name;
    EXPECT_TRUE(frame == e2e::ReadFile(dir / (std::to_string(i) + ".png"))) << name << " is shot " << i;
  }
}

TEST(E2eRecord, AChangedRecordingFailsVerifyAtTheFirstWaitThatDiffers) {
  e2e::TempDir dir;
  std::string keys;
  for (const std::string& key : kExample) keys += key + " ";
  e2e::Result recorded = e2e::RunKeys(dir.path(), keys, {"--record", "zoom.keys"});
  ASSERT_EQ(recorded.exit_code, 0) << e2e::Describe(recorded);
  auto recording = e2e::ReadFile(dir / "zoom.keys");
  ASSERT_TRUE(recording);
  // Without Space the cursor never shows: the wait "3" was typed at still looks
  // as recorded, the next one does not.
  std::string changed = std::regex_replace(*recording, std::regex("\nSpace\n"), "\n");
  // Had the pattern matched nothing, the replay below would run the recording unchanged and show
  // nothing about changes.
  ASSERT_NE(changed, *recording);
  std::ofstream(dir / "changed.keys") << changed;
  std::istringstream lines(changed);
  // Taking out the Space line removes no digest, so the third digest line is still the one
  // recorded at the third wait. Its line number, counted from 1, is what the message has to name.
  int line_number = 0, digest_line = 0, digests = 0;
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    // The order of the && matters: digests goes up only on digest lines, and digest_line is set
    // once, when the count reaches 3.
    if (line.rfind("## screen ", 0) == 0 && ++digests == 3) digest_line = line_number;
  }
  e2e::Result replayed = e2e::Run(e2e::kBin, {"--keys-file", "changed.keys", "--display", "none", "--verify"},
                                  dir.path());
  // 125 is the status of a replay that differs from its recording; a script or option refused at
  // the start gives 2 in the tests below.
  EXPECT_EQ(replayed.exit_code, 125) << e2e::Describe(replayed);
  EXPECT_NE(replayed.err.find("--verify: wait 3 shows another screen than recorded (changed.keys line " +
                              std::to_string(digest_line) + " has screen "),
            std::string::npos)
      << e2e::Describe(replayed);

  // The recording as it was passes.
  e2e::Result plain = e2e::Run(e2e::kBin, {"--keys-file", "zoom.keys", "--display", "none", "--verify"}, dir.path());
  EXPECT_EQ(plain.exit_code, 0) << e2e::Describe(plain);
}

TEST(E2eRecord, ARecordingThatEndsAtAWaitEndsTheReplayThereToo) {
  e2e::TempDir dir;
  // There is no Esc, so the keys run out while the program waits for another, which ends the run
  // with 124. The recording has three waits: one for r, one for Space and the last with no key.
  e2e::Result recorded = e2e::RunKeys(dir.path(), "r Space", {"--record", "rec.keys"});
  ASSERT_EQ(recorded.exit_code, 124) << e2e::Describe(recorded);
  e2e::Result replayed =
      e2e::Run(e2e::kBin, {"--keys-file", "rec.keys", "--display", "none", "--verify"}, dir.path());
  EXPECT_EQ(replayed.exit_code, 124) << e2e::Describe(replayed);
  // A replay that stops early (the last key gone) misses the recording's last wait.
  std::string cut = std::regex_replace(e2e::ReadFile(dir / "rec.keys").value_or(""), std::regex("\nSpace\n"), "\n");
  // Without Space only r is typed and the replay ends at its second wait, so the recorded third is
  // never reached. That is a failed check, 125, and not the plain 124 of running out of keys.
  std::ofstream(dir / "cut.keys") << cut;
  e2e::Result short_run = e2e::Run(e2e::kBin, {"--keys-file", "cut.keys", "--display", "none", "--verify"}, dir.path());
  EXPECT_EQ(short_run.exit_code, 125) << e2e::Describe(short_run);
  EXPECT_NE(short_run.err.find("before wait 3"), std::string::npos) << e2e::Describe(short_run);
}

TEST(E2eRecord, WhatCannotBeWrittenOrCheckedIsRefusedAtStart) {
  e2e::TempDir dir;
  std::ofstream(dir / "plain.keys") << "r Esc";
  e2e::fs::create_directory(dir / "used");
  // The content is read again at the end of the test, to show that the refused --frames left the
  // old picture alone.
  std::ofstream(dir / "used" / "frame-00001.png") << "keep";
  // A FIFO nobody reads would block an ordinary open for ever.
  ASSERT_EQ(mkfifo((dir / "fifo.keys").c_str(), 0666), 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--keys", "Esc", "--record", "no/such/dir/rec.keys"}, "--record: cannot write no/such/dir/rec.keys: No such file"},
      {{"--keys", "Esc", "--record"}, "--record: needs a file name"},
      {{"--keys", "Esc", "--record", "fifo.keys"}, "--record: cannot write fifo.keys: not a regular file"},
      {{"--keys", "Esc", "--record", "/dev/null"}, "--record: cannot write /dev/null: not a regular file"},
      {{"--keys", "Esc", "--frames", "missing"}, "--frames: missing: No such file or directory"},
      {{"--keys", "Esc", "--frames", "used"}, "never written over"},
      {{"--verify"}, "--verify: needs a recording"},
      {{"--keys-file", "plain.keys", "--verify"}, "--verify: the script has no screen digests"},
  };
  for (const Case& c : cases) {
    // The common arguments go first because one case ends in a bare --record: anything after it
    // would be taken as its file name, and the missing name would not be tested.
    std::vector<std::string> args = {"--display", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Result r = e2e::Run(e2e::kBin, args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.says << "\n" << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << e2e::Describe(r);
  }
  EXPECT_EQ(e2e::ReadFile(dir / "used" / "frame-00001.png"), "keep");
}

// A recording names the program and the PC it ran on and how it ended; a
// replay runs on that PC, ends the same way or fails --verify saying why.
TEST(E2eRecord, ARecordingSaysWhatItRanOnAndHowItEndedAndTheReplayHoldsToIt) {
  e2e::TempDir dir;
  // Only --modes is given, yet the pc line checked below also holds the --vbe and --memory values,
  // so settings left at their defaults are recorded too.
  e2e::Result recorded = e2e::RunKeys(dir.path(), "r Space Esc", {"--record", "rec.keys", "--modes", "101,103"});
  ASSERT_EQ(recorded.exit_code, 0) << e2e::Describe(recorded);
  const std::string recording = e2e::ReadFile(dir / "rec.keys").value_or("");
  EXPECT_NE(recording.find("\n## pc: vorlenta --vbe 3.0 --memory 640 --modes 101,103\n"), std::string::npos)
      << recording;
  // 37 is the length of the expected text with both its newlines, so this checks that the end line
  // is the last thing in the file.
  EXPECT_EQ(recording.substr(recording.size() - 37), "\n## end: status 0, the program ended\n") << recording;

  // Replays a file of this directory with --verify. Extra options come after the common ones, and
  // another binary can be named to stand for a different program.
  auto replay = [&](const std::string& file, std::vector<std::string> more = {},
                    const std::string& binary = e2e::kBin) {
    std::vector<std::string> args = {"--keys-file", file, "--display", "none", "--verify"};
    args.insert(args.end(), more.begin(), more.end());
    return e2e::Run(binary, args, dir.path());
  };
  // The recording's modes are used when the command line leaves them out.
  EXPECT_EQ(replay("rec.keys").exit_code, 0);
  EXPECT_EQ(replay("rec.keys", {"--modes", "101,103"}).exit_code, 0);
  struct Refusal {
    std::vector<std::string> more;
    std::string binary;
    const char* says;
  } refusals[] = {
      {{"--modes", "101"}, e2e::kBin, "rec.keys line 3: it was recorded on a PC with --vbe 3.0 --memory 640 --modes "
                                      "101,103, and --modes here differs"},
      {{"--memory", "320"}, e2e::kBin, "and --memory here differs"},
      {{"--no-window-function"}, e2e::kBin, "and --no-window-function here differs"},
      {{}, e2e::kVbe12Bin, "rec.keys line 3: it was recorded with vorlenta, not vorlenta-vbe12"},
  };
  // A mismatch of program or PC gives 2, the status of a refusal, and the message has to name the
  // option that differs.
  for (const Refusal& r : refusals) {
    e2e::Result got = replay("rec.keys", r.more, r.binary);
    EXPECT_EQ(got.exit_code, 2) << r.says << "\n" << e2e::Describe(got);
    EXPECT_NE(got.err.find(r.says), std::string::npos) << e2e::Describe(got);
  }

  // Another end than the recorded one, and a replay that goes on past it.
  struct Changed {
    std::string from, to;
    const char* says;
  } changes[] = {
      {"## end: status 0,", "## end: status 3,",
       "--verify: the replay ended with status 0, the recording with status 3 (ended.keys line "},
      {"\nEsc\n", "\n", "--verify: the replay goes on past the recording's end: the program waits for a key at wait 3"},
  };
  for (const Changed& c : changes) {
    // Each change starts from the untouched recording and replaces the first match only. Changing
    // the end line leaves the keys alone, so only the status differs; dropping Esc leaves the end
    // line in place while the program still waits at wait 3. Both come to light only by running,
    // hence 125 and not 2.
    std::string text = recording;
    text.replace(text.find(c.from), c.from.size(), c.to);
    std::ofstream(dir / "ended.keys") << text;
    e2e::Result got = replay("ended.keys");
    EXPECT_EQ(got.exit_code, 125) << c.says << "\n" << e2e::Describe(got);
    EXPECT_NE(got.err.find(c.says), std::string::npos) << e2e::Describe(got);
  }

  // A digest cut short is refused with its line, not skipped.
  std::string cut = recording;
  // "## screen " is 10 characters long, so digest is the place of the first hex digit. Erasing the
  // one at digest + 15, the sixteenth, leaves 15 digits and the rest of the line as it was.
  const size_t digest = cut.find("## screen ") + 10;
  cut.erase(digest + 15, 1);
  std::ofstream(dir / "cut.keys") << cut;
  e2e::Result got = replay("cut.keys");
  EXPECT_EQ(got.exit_code, 2) << e2e::Describe(got);
  EXPECT_NE(got.err.find("cut.keys: key script: line 4: \""), std::string::npos) << e2e::Describe(got);
  EXPECT_NE(got.err.find("is not a screen digest (16 hex digits)"), std::string::npos) << e2e::Describe(got);
}

}  // namespace

namespace {

// A small file system of its own, full after a few KiB; root only.
class SmallDisk {
 public:
  // Without root the mount is not even tried, and a mount that fails leaves mounted_ false too;
  // the tests then skip themselves. The size is in tmpfs notation, such as "8k".
  explicit SmallDisk(const e2e::fs::path& at, const char* size) : at_(at) {
    e2e::fs::create_directory(at_);
    mounted_ = geteuid() == 0 && std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs " +
                                              at_.string() + " 2>/dev/null").c_str()) == 0;
  }
  // The tests declare the disk after their TempDir, so it is destroyed, and unmounted, before the
  // directory that holds it.
  ~SmallDisk() {
    // A disk that will not unmount stays for the system to clear; the test has its verdict.
    if (mounted_ && std::system(("umount " + at_.string()).c_str()) != 0) return;
  }
  bool mounted() const { return mounted_; }

 private:
  e2e::fs::path at_;
  bool mounted_ = false;
};

std::string ManyKeys(int n) {
  std::string keys = "r";
  for (int i = 0; i < n; ++i) keys += " Space";
  return keys + " Esc";
}

TEST(E2eRecord, ARefusedRunLeavesTheOldRecordingAsItWas) {
  e2e::TempDir dir;
  const std::string old = "## an exploration worth keeping\nr\nSpace\n";
  // The refusals arise in different places: another option, a key that does not exist, or a file
  // the same run also reads or writes. The "./keep.keys" case shows that two spellings of one path
  // count as the same file.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--keys", "Esc", "--record", "keep.keys", "--frames", "/nonexistent"}, "--frames: /nonexistent"},
      {{"--keys", "Bogus", "--record", "keep.keys"}, "key script:"},
      {{"--keys-file", "keep.keys", "--record", "keep.keys"}, "--record: keep.keys is the key script read with --keys-file"},
      {{"--keys", "r f Esc", "--record", "MandData.txt"}, "is the file the program dumps the picture to"},
      {{"--keys", "r shot:keep.keys Esc", "--record", "keep.keys"}, "needs a file name ending in .png"},
      {{"--keys", "r text:keep.keys Esc", "--record", "keep.keys"}, "--record: keep.keys is where the script's text:keep.keys goes too"},
      {{"--keys", "r text:./keep.keys Esc", "--record", "keep.keys"}, "is where the script's text:./keep.keys goes too"},
  };
  for (const Case& c : cases) {
    // Both files are written anew for each case, so damage done by one cannot show up as the
    // failure of another. MandData.txt is checked as well because one case names it as the
    // recording.
    std::ofstream(dir / "keep.keys") << old;
    std::ofstream(dir / "MandData.txt") << "old dump";
    std::vector<std::string> args = {"--display", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Result r = e2e::Run(e2e::kBin, args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.says << "\n" << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << e2e::Describe(r);
    EXPECT_EQ(e2e::ReadFile(dir / "keep.keys"), old) << c.says;
    EXPECT_EQ(e2e::ReadFile(dir / "MandData.txt"), "old dump") << c.says;
  }
}

TEST(E2eRecord, ShotsAndTextsRefuseWhatIsNoFileWithoutBlocking) {
  e2e::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "ff.png").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((dir / "ff.txt").c_str(), 0666), 0);
  // The folder's name ends in .png so that it gets past the rule on file endings and is refused
  // for being a directory.
  e2e::fs::create_directory(dir / "folder.png");
  struct Case {
    std::string keys;
    const char* says;
  } cases[] = {
      {"r shot:ff.png Esc", "key script: shot:ff.png: cannot write ff.png: not a regular file"},
      {"r text:ff.txt Esc", "key script: text:ff.txt: cannot write ff.txt: not a regular file"},
      {"r text:/dev/null Esc", "text:/dev/null: cannot write /dev/null: not a regular file"},
      {"r shot:folder.png Esc", "cannot write folder.png: Is a directory"},
  };
  for (const Case& c : cases) {
    e2e::Result r = e2e::RunKeys(dir.path(), c.keys);
    // Checked apart from the exit code, so that a run blocked on a FIFO is reported as such.
    EXPECT_FALSE(r.timed_out) << c.keys;
    EXPECT_EQ(r.exit_code, 2) << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << e2e::Describe(r);
  }
  // Written whole: the shot and the text come by a rename, no temporary stays.
  e2e::Result ok = e2e::RunKeys(dir.path(), "text:t.txt r shot:s.png Esc");
  ASSERT_EQ(ok.exit_code, 0) << e2e::Describe(ok);
  EXPECT_TRUE(e2e::ReadPng(dir / "s.png"));
  EXPECT_EQ(e2e::fs::file_size(dir / "t.txt") > 0, true);
  // rfind with position 0 gives 0 only if the name starts with the prefix, so the check fails on a
  // temporary file left behind.
  for (const auto& entry : e2e::fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlenta-", 0), 0u) << entry.path();
}

TEST(E2eRecord, OnAFullDiskTheRecordingKeepsWholeLinesAndTheRunSaysWhy) {
  e2e::TempDir dir;
  SmallDisk disk(dir / "disk", "8k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  // Every Space toggles the cursor: a line of digest and a key each, far more than 8 KiB.
  e2e::Result r = e2e::RunKeys(dir.path(), ManyKeys(400), {"--record", "disk/rec.keys"});
  // The run had already begun when the disk filled up, so it ends with 1 and not with the 2 of a
  // refusal at the start.
  EXPECT_EQ(r.exit_code, 1) << e2e::Describe(r);
  EXPECT_NE(r.err.find("--record: cannot write disk/rec.keys: No space left on device"), std::string::npos)
      << e2e::Describe(r);
  EXPECT_NE(r.err.find("the recording is incomplete"), std::string::npos) << e2e::Describe(r);
  const std::string recording = e2e::ReadFile(dir / "disk" / "rec.keys").value_or("");
  // A good part of the disk must have been used; an empty or tiny recording would pass the line
  // checks below without showing much.
  ASSERT_GT(recording.size(), 4000u);
  EXPECT_EQ(recording.back(), '\n') << "no line cut";
  // Esc is not among the lines allowed, since the disk is full long before the last key.
  std::istringstream lines(recording);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_match(line, std::regex("## .*|r|Space"))) << "a cut token: " << line;
  // The recording as far as it goes still reads as a script.
  e2e::Result replay = e2e::Run(e2e::kBin, {"--keys-file", "disk/rec.keys", "--display", "none"}, dir.path());
  // 124 means that the script was read and its keys ran out at a wait, as expected with Esc
  // missing. A script that cannot be parsed would give 2.
  EXPECT_EQ(replay.exit_code, 124) << e2e::Describe(replay);
}

TEST(E2eRecord, FramesThatCannotBeWrittenEndTheRunWithTheReason) {
  e2e::TempDir dir;
  SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  // "g 6 Enter" switches to a larger screen, so that a few frames are enough to fill 64 KiB.
  e2e::Result r = e2e::RunKeys(dir.path(), "r g 6 Enter r Space Space Space Space Esc", {"--frames", "disk"});
  EXPECT_EQ(r.exit_code, 1) << e2e::Describe(r);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.err.find("Write Error"), std::string::npos) << e2e::Describe(r);
  // Frames written before the disk was full may stay, but they have to be whole, and the one that
  // failed must leave no temporary file.
  for (const auto& entry : e2e::fs::directory_iterator(dir / "disk")) {
    EXPECT_NE(entry.path().filename().string().rfind(".vorlenta-", 0), 0u) << entry.path();
    EXPECT_TRUE(e2e::ReadPng(entry.path())) << entry.path() << " is whole";
  }
}

// Killed while frames are written: every frame there is a whole picture.
TEST(E2eRecord, AKillDuringTheFramesLeavesNoTornPicture) {
  e2e::TempDir dir;
  std::string keys = "g 6 Enter";
  // Sixty more waits, each with its frame, keep the program writing long after the fourth picture,
  // so the kill comes in the middle of the work.
  for (int i = 0; i < 60; ++i) keys += " Space";
  keys += " Esc";
  e2e::fs::create_directory(dir / "frames");
  // exec replaces the shell with the program, so the pid from fork is the program's own and
  // SIGKILL does not hit just a shell around it.
  const std::string command = "cd " + dir.path().string() + " && exec " + e2e::kBin +
                              " --display none --frames frames --keys '" + keys + "' >/dev/null 2>&1";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit skips the exit handlers and the
    // buffered output the child inherited from the test program.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Until a few frames are there, then at once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!e2e::fs::exists(dir / "frames" / "frame-00004.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  // Once the process is reaped it can write nothing more, so the folder is stable while it is read
  // below.
  waitpid(pid, nullptr, 0);
  int frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(dir / "frames")) {
    const std::string name = entry.path().filename().string();
    // A kill may leave a temporary file behind, which is allowed here; only files under a frame's
    // final name have to be whole.
    if (name.rfind("frame-", 0) != 0) continue;
    ++frames;
    EXPECT_TRUE(e2e::ReadPng(entry.path())) << name << " is torn";
  }
  // The wait above ended with the fourth frame in place, so fewer than four means that the
  // deadline passed and the loop had little or nothing to check.
  EXPECT_GE(frames, 4);
}

}  // namespace
