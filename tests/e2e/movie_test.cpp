// Zoom videos end to end: flights typed into the real program headless, as
// PNG folders checked against shot: of the same views typed by hand, as
// videos that ffprobe reads, into the last view of a recording, stopped by
// Ctrl-C, and what --movie refuses.
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "e2e.h"

namespace {

namespace fs = std::filesystem;

// Centre x, centre y and radius in the one string that --movie-to takes. The first test below
// types the same three numbers at the prompts and also expects them in the flight log, so a change
// here has to be repeated there.
const std::string kDeepTo = "-0.743643887037151 0.131825904205330 0.001";

// Flights render on every core and ffmpeg encodes on as many: two are
// plenty here, and leave the machine to the tests that run beside these.
constexpr const char* kCpus = "0-1";

// Runs the program through taskset when that is installed, and unpinned otherwise. taskset
// replaces itself with the command it is given, so the exit code and output in the result are the
// program's own.
e2e::Result RunFlight(const std::vector<std::string>& args, const fs::path& dir, const e2e::RunSettings& settings = {}) {
  if (access("/usr/bin/taskset", X_OK) != 0) return e2e::Run(e2e::kBin, args, dir, settings);
  std::vector<std::string> pinned = {"-c", kCpus, e2e::kBin};
  pinned.insert(pinned.end(), args.begin(), args.end());
  return e2e::Run("/usr/bin/taskset", pinned, dir, settings);
}

// Compares decoded pixels, not file bytes, so two files that pack the same picture differently
// still match. A file that is missing or cannot be read makes this false, which fails the tests'
// EXPECT_TRUE.
bool SamePicture(const fs::path& a, const fs::path& b) {
  auto pa = e2e::ReadPng(a), pb = e2e::ReadPng(b);
  return pa && pb && pa->width == pb->width && pa->height == pb->height && pa->rgb == pb->rgb;
}

// flight.txt: the views typed, one line per frame after the heading.
std::vector<std::vector<std::string>> FlightLog(const fs::path& folder) {
  // A missing log reads as an empty text and gives no lines; the callers' assertions on the number
  // of lines catch that before they index into the result.
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(e2e::ReadFile(folder / "flight.txt").value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("##", 0) == 0) continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    lines.push_back(fields);
  }
  return lines;
}

// Looks in three fixed folders, not along PATH, and returns an empty string when none holds an
// executable of that name. The tests that need a tool skip themselves on an empty result.
std::string FindTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Serves both as what ffprobe reported and as the expected values in the video test's table. The
// table fills it by position, so the order of the fields matters.
struct Probe {
  std::string codec, pix_fmt, rate;
  int width = 0, height = 0, frames = 0;
};

std::optional<Probe> ProbeVideo(const fs::path& file) {
  const std::string ffprobe = FindTool("ffprobe");
  // With -count_frames ffprobe decodes the whole stream and reports nb_read_frames, so the count
  // is of frames that can really be read, not of what the file's header claims.
  e2e::Result r = e2e::Run(ffprobe,
                           {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames", "-of",
                            "default=noprint_wrappers=1", file.string()},
                           file.parent_path());
  if (r.exit_code != 0) return std::nullopt;
  Probe p;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // Each line has the form key=value, such as r_frame_rate=30/1. The rate stays text because
    // ffprobe gives it as a fraction; a number that does not parse becomes 0 and then fails the
    // comparison with the wanted value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "pix_fmt") p.pix_fmt = value;
    if (key == "r_frame_rate") p.rate = value;
    if (key == "width") p.width = std::atoi(value.c_str());
    if (key == "height") p.height = std::atoi(value.c_str());
    if (key == "nb_read_frames") p.frames = std::atoi(value.c_str());
  }
  return p;
}

// Two seconds at the default 30 frames a second make 60 frames, numbered from 1. The first must
// equal the picture of the start view and the last that of the target, pixel for pixel, and there
// must be no frame 61.
TEST(Movie, PngFlightStartsAndEndsOnThePicturesTypedByHand) {
  e2e::TempDir dir;
  fs::create_directory(dir / "frames");
  e2e::Result flight =
      RunFlight({"--display", "none", "--movie", "frames", "--movie-to", kDeepTo, "--movie-seconds", "2"}, dir.path());
  ASSERT_EQ(flight.exit_code, 0) << e2e::Describe(flight);
  EXPECT_EQ(flight.err, "");

  e2e::Result start = e2e::RunKeys(dir.path(), "r shot:start.png Esc");
  // The keys open a prompt with p for the two centre coordinates and one with o for the radius,
  // and r then draws the view.
  e2e::Result target = e2e::RunKeys(
      dir.path(), "p \"-0.743643887037151\" Enter \"0.131825904205330\" Enter o \"0.001\" Enter r shot:target.png Esc");
  ASSERT_EQ(start.exit_code, 0) << e2e::Describe(start);
  ASSERT_EQ(target.exit_code, 0) << e2e::Describe(target);
  EXPECT_TRUE(SamePicture(dir / "frames/frame-00001.png", dir / "start.png"));
  EXPECT_TRUE(SamePicture(dir / "frames/frame-00060.png", dir / "target.png"));
  EXPECT_FALSE(fs::exists(dir / "frames/frame-00061.png"));

  // The views typed: exactly the two ends, and between them the radius on
  // the curve: log(radius) steps evenly through the middle and eases in and
  // out at the ends.
  const auto log = FlightLog(dir / "frames");
  ASSERT_EQ(log.size(), 60u);
  EXPECT_EQ(log.front(), (std::vector<std::string>{"frame-00001.png", "-0.5", "0", "2"}));
  // The log writes numbers in their shortest form, so the 0.131825904205330 that was asked for
  // comes back without its last zero.
  EXPECT_EQ(log.back(), (std::vector<std::string>{"frame-00060.png", "-0.743643887037151", "0.13182590420533", "0.001"}));
  std::vector<long double> steps;
  // 60 frames give 59 steps, each the change in log(radius) from one frame to the next. Every step
  // must be negative: the flight never pauses or backs out.
  for (size_t k = 1; k < log.size(); ++k) {
    ASSERT_EQ(log[k].size(), 4u);
    steps.push_back(std::log(std::strtold(log[k][3].c_str(), nullptr)) -
                    std::log(std::strtold(log[k - 1][3].c_str(), nullptr)));
    ASSERT_LT(steps.back(), 0.0L) << k;
  }
  // In numbers: log(0.0005) is about -7.601, divided by 0.8 about -9.501, and over 59 steps about
  // -0.161 a step, so in the steady part each frame's radius is about 0.851 times the one before.
  const long double middle = std::log(0.001L / 2.0L) / 0.8L / 59.0L;  // the steady rate, 1.25 times the mean
  // Only steps 15 to 43 are held to the steady rate; those nearer the ends may belong to the
  // easing and are slower.
  for (size_t k = 15; k < 44; ++k) EXPECT_NEAR(static_cast<double>(steps[k] / middle), 1.0, 1e-9) << k;
  // Both values are negative, so the ratio is positive. Below 0.05 means that the first and last
  // steps move at less than a twentieth of the steady rate.
  EXPECT_LT(steps.front() / middle, 0.05L);
  EXPECT_LT(steps.back() / middle, 0.05L);

  // A frame on the way is the program's picture of the view logged for it.
  const auto& mid = log[29];
  // Index 29 is frame 30, as the log counts from 0 and the files from 1. The logged texts are
  // typed unchanged, so the log must carry enough digits to give back the very same picture.
  e2e::Result check = e2e::RunKeys(dir.path(), "p \"" + mid[1] + "\" Enter \"" + mid[2] + "\" Enter o \"" + mid[3] +
                                                   "\" Enter r shot:mid.png Esc");
  ASSERT_EQ(check.exit_code, 0) << e2e::Describe(check);
  EXPECT_TRUE(SamePicture(dir / "frames/frame-00030.png", dir / "mid.png"));
}

// Records a zoom, flies into the recording's last view and compares both ends of the flight with
// pictures made by typing the same keys. The centre comes from replaying the script, so the log
// holds just a frame name and a radius on each line checked here.
TEST(Movie, FlightIntoARecordingEndsOnItsExactPicture) {
  struct Case {
    std::string zoom;      // the recording, before its closing Esc
    std::string by_hand;   // what shows its view's picture after that
  };
  const Case cases[] = {
      // Cursor moves and zooms in text state: a centre no 15 decimals could give back.
      {"Right Right Right Up Up 3 a 3 a Shift+Left 3 a 3 a", "r"},
      // The same over the picture, the cursor left shown: the frames are the pictures.
      {"r Space Right Right Right Up Up 3 a 3 a Shift+Left 3 a 3 a", "Space r"},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    e2e::Result recorded = e2e::RunKeys(dir.path(), c.zoom + " Esc", {"--record", "zoom.keys"});
    ASSERT_EQ(recorded.exit_code, 0) << e2e::Describe(recorded);
    e2e::Result by_hand = e2e::RunKeys(dir.path(), c.zoom + " " + c.by_hand + " shot:target.png Esc");
    ASSERT_EQ(by_hand.exit_code, 0) << e2e::Describe(by_hand);

    fs::create_directory(dir / "frames");
    // One second at 10 frames a second makes exactly 10 frames, so frame 10 is the target and
    // frame 11 must not exist.
    e2e::Result flight = RunFlight({"--display", "none", "--keys-file", "zoom.keys", "--verify", "--movie", "frames",
                                    "--movie-seconds", "1", "--movie-fps", "10"},
                                   dir.path());
    ASSERT_EQ(flight.exit_code, 0) << c.zoom << ": " << e2e::Describe(flight);
    EXPECT_TRUE(SamePicture(dir / "frames/frame-00010.png", dir / "target.png")) << c.zoom;
    EXPECT_FALSE(fs::exists(dir / "frames/frame-00011.png"));
    // Only radii typed, from the start view's, shrinking towards the target's.
    const auto log = FlightLog(dir / "frames");
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.front(), (std::vector<std::string>{"frame-00001.png", "2"}));
    // The loop stops before the last line, so the target frame's own entry is not checked for its
    // fields.
    for (size_t k = 1; k + 1 < log.size(); ++k) {
      ASSERT_EQ(log[k].size(), 2u);
      EXPECT_LT(std::stold(log[k][1]), std::stold(log[k - 1][1]));
    }
    // The recording zooms in with "3 a" four times, which takes the radius from 2 to 2 x 0.3^4 =
    // 0.0162. Frame 9, the last before the target, must still be wider than that.
    EXPECT_GT(std::stold(log[8][1]), 2.0L * std::pow(0.3L, 4.0L));
    // The first frame: the script's centre at the start view's radius.
    e2e::Result first = e2e::RunKeys(dir.path(), c.zoom + " " + c.by_hand.substr(0, c.by_hand.size() - 1) +
                                                     " o 2 Enter r shot:first.png Esc");
    ASSERT_EQ(first.exit_code, 0) << e2e::Describe(first);
    EXPECT_TRUE(SamePicture(dir / "frames/frame-00001.png", dir / "first.png")) << c.zoom;
  }
}

TEST(Movie, VideosThatFfprobeReadsWithTheAskedFramesSizeAndRate) {
  if (FindTool("ffmpeg").empty() || FindTool("ffprobe").empty()) GTEST_SKIP() << "Debian's ffmpeg is not installed";
  e2e::TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> options;
    Probe want;
  };
  // Frames are seconds times rate: 2 x 30, 1 x 25 and 1 x 10. The 200 and 400 line modes come out
  // 240 and 480 high, since 320 x 3/4 = 240 and 640 x 3/4 = 480. The GIF's empty pixel format
  // means that it is not compared.
  const Case cases[] = {
      {"zoom.mp4", {"--movie-seconds", "2"}, {"h264", "yuv420p", "30/1", 640, 480, 60}},
      // 320 x 200 shown at 4:3, as a monitor showed it.
      {"zoom.gif", {"--movie-seconds", "1", "--movie-fps", "25", "--movie-size", "320x200"}, {"gif", "", "25/1", 320, 240, 25}},
      {"zoom.webm", {"--movie-seconds", "1", "--movie-fps", "10", "--movie-size", "640x400"}, {"vp9", "yuv420p", "10/1", 640, 480, 10}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--display", "none", "--movie", c.file, "--movie-to", kDeepTo};
    args.insert(args.end(), c.options.begin(), c.options.end());
    e2e::Result r = RunFlight(args, dir.path());
    ASSERT_EQ(r.exit_code, 0) << c.file << ": " << e2e::Describe(r);
    std::optional<Probe> p = ProbeVideo(dir / c.file);
    ASSERT_TRUE(p) << c.file;
    EXPECT_EQ(p->codec, c.want.codec) << c.file;
    if (!c.want.pix_fmt.empty()) {
      EXPECT_EQ(p->pix_fmt, c.want.pix_fmt) << c.file;
    }
    EXPECT_EQ(p->rate, c.want.rate) << c.file;
    EXPECT_EQ(p->width, c.want.width) << c.file;
    EXPECT_EQ(p->height, c.want.height) << c.file;
    EXPECT_EQ(p->frames, c.want.frames) << c.file;
  }
  // Nothing but the videos: their temporary names are gone.
  int files = 0;
  // A leading dot marks a temporary name; the comparison adds 1 for each such entry.
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

TEST(Movie, WithoutFfmpegAVideoIsRefusedNamingThePackage) {
  e2e::TempDir dir;
  e2e::RunSettings settings;
  // With this PATH no ffmpeg can be found even where it is installed, so the test needs no skip.
  // The refusal must come before anything is created, hence the check for an empty folder at the
  // end.
  settings.env = {"PATH=/nonexistent"};
  e2e::Result r = e2e::Run(e2e::kBin, {"--display", "none", "--movie", "zoom.mp4", "--movie-to", kDeepTo}, dir.path(),
                           settings);
  EXPECT_EQ(r.exit_code, 2) << e2e::Describe(r);
  EXPECT_NE(r.err.find("needs the ffmpeg command"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("apt install ffmpeg"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Movie, RefusesBeforeAnyFrameNamingTheOptionOrTheView) {
  e2e::TempDir dir;
  fs::create_directory(dir / "frames");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Messages are matched as parts of standard error, so some rows give only the telling piece. In
  // the first row a radius of 1e-18 across hundreds of pixels puts them less than 1e-20 apart,
  // while neighbouring 80-bit values near 0.74 are about 5.4e-20 apart. In the row with 0.01 s,
  // 0.01 x 30 is 0.3 of a frame, short of the two a flight needs.
  const Case cases[] = {
      {{"--movie", "frames", "--movie-to", "-0.743643887037151 0.131825904205330 1e-18"},
       "--movie-to: the view -0.743643887037151 0.13182590420533 1e-18: its pixels are finer than the program's 80-bit "
       "coordinates can follow at 640 x 480"},
      {{"--movie", "frames", "--movie-from", "0 0 1e-300", "--movie-to", "0.3 0 1e-300"},
       "--movie-to: the view 0.3 0 1e-300: its pixels are finer"},
      {{"--movie", "frames", "--keys", "p \"0.3\" Enter \"0\" Enter o \"1e-300\" Enter"},
       "--movie: the script's last view 0.3 0 1e-300: its pixels are finer"},
      {{"--movie", "frames", "--movie-to", "0 0 0"}, "--movie-to: the view 0 0 0: its radius is not positive"},
      {{"--movie", "frames", "--movie-to", "0 0 -1"}, "its radius is not positive"},
      {{"--movie", "frames", "--movie-to", "1e2500 0 1"}, "beyond what the program's prompts take"},
      {{"--movie", "frames", "--movie-to", "0 0"}, "--movie-to: needs three numbers"},
      {{"--movie", "frames", "--movie-to", "0 0 x"}, "--movie-to: the radius 'x' is not a number"},
      {{"--movie", "frames"}, "--movie: needs a view to fly to"},
      {{"--movie", "zoom.avi", "--movie-to", "0 0 1"}, "zoom.avi is neither a folder"},
      {{"--movie", "nowhere/zoom.mp4", "--movie-to", "0 0 1"}, "cannot write in nowhere"},
      {{"--movie", "frames", "--movie-to", "0 0 1", "--movie-size", "1600x1200"},
       "--movie-size: '1600x1200' is not one of the program's modes (320x200, 640x400, 640x480"},
      {{"--movie", "frames", "--movie-to", "0 0 1", "--movie-fps", "0"}, "--movie-fps: '0' is not a whole number"},
      {{"--movie", "frames", "--movie-to", "0 0 1", "--movie-seconds", "0.01"},
       "--movie-seconds: 0.01 s at 30 frames a second is less than the two frames"},
      {{"--movie-to", "0 0 1"}, "--movie-to: only with --movie FILE"},
      {{"--movie", "frames", "--movie-to", "0 0 1", "--record", "r.keys"}, "--record: not with --movie"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--display", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Result r = e2e::Run(e2e::kBin, args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.message << ": " << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // All cases share one folder, so a single check after the loop shows that none of them wrote a
  // frame.
  EXPECT_TRUE(fs::is_empty(dir / "frames"));
}

TEST(Movie, CtrlCEndsWithAPlayableVideoOfTheFramesSoFar) {
  if (FindTool("ffmpeg").empty() || FindTool("ffprobe").empty()) GTEST_SKIP() << "Debian's ffmpeg is not installed";
  e2e::TempDir dir;
  const fs::path err_file = dir / "err.txt";
  // Started by hand because the test needs the process id to send a signal in the middle of the
  // run.
  pid_t pid = fork();
  if (pid == 0) {
    // The relative zoom.mp4 must land in the temporary folder. The child leaves by _exit on
    // failure, so it never runs on into the test framework's code; 126 and 127 cannot be mistaken
    // for the 130 expected below.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    // The same two cores as kCpus, set directly here; the mask survives the exec and is inherited
    // by the processes the program starts.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    CPU_SET(1, &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);
    // 60 seconds at 30 frames a second are the 1800 frames the message below names, enough that
    // the signal arrives well before the end.
    execl(e2e::kBin, e2e::kBin, "--display", "none", "--movie", "zoom.mp4", "--movie-to", kDeepTo.c_str(),
          "--movie-seconds", "60", "--movie-size", "800x600", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once ffmpeg has frames to write, stop it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  // Checks every 100 ms for the .part file that the video is written to until it is finished, and
  // gives up after 60 seconds.
  while (!started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".part") started = true;
  }
  // Leaves time for some frames to be written, as the count is expected to be above zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Sent and waited for even if no .part file appeared, so that the child is gone before the first
  // assertion can leave the test.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started);
  // The program has to catch the signal and exit by itself; being killed by it would fail here.
  // 130 is the shell's convention of 128 plus the signal's number, 2 for SIGINT.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The match results point into this string, so it must be a named variable that outlives them.
  const std::string err = e2e::ReadFile(err_file).value_or("");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex("stopped after ([0-9]+) of 1800 frames; zoom.mp4 holds them")))
      << err;
  std::optional<Probe> p = ProbeVideo(dir / "zoom.mp4");
  ASSERT_TRUE(p);
  // The number of frames told to the user must be the number that ffprobe can decode, which also
  // shows that the file was closed properly.
  EXPECT_EQ(p->frames, std::stoi(m[1]));
  EXPECT_GT(p->frames, 0);
  EXPECT_EQ(p->width, 800);
}

}  // namespace
