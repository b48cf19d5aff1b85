// A zoom video's frames into a file: a folder of PNGs, each the program's
// pixels exactly, or an .mp4 (H.264), .webm (VP9) or .gif made by the ffmpeg
// command, which reads raw frames on a pipe; nothing of ffmpeg is linked in.
// Video frames are shown as a monitor showed the mode: 320 x 200 and
// 640 x 400 at 4:3, rows repeated as the window repeats them.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/video.h"

namespace host::movie {

enum class MovieKind { PngFolder, Mp4, Webm, Gif };

// What FILE asks for: a folder that is there, or a name ending in .mp4,
// .webm or .gif (any case). False with the reason otherwise.
bool MovieKindOf(const std::string& path, MovieKind* kind, std::string* why);

// The ffmpeg command on PATH; empty when there is none.
std::string FindFfmpeg();

// The ffmpeg arguments after the input, for a kind of video; for a test.
std::vector<std::string> EncoderArguments(MovieKind kind);

class MovieWriter {
 public:
  ~MovieWriter();

  // Checks FILE before the PC starts: its kind, ffmpeg for a video (the
  // message names Debian's package), a folder without frames in it, a place
  // where the file can be made. False with the reason.
  bool Open(const std::string& path, int fps, std::string* error);
  // The next frame; drawn and written on a thread of its own. Any thread.
  void Add(pc::Frame frame);
  // A write has failed: nothing more is written (Finish says why).
  bool failed() const;
  // Every frame in, the file closed and playable (ffmpeg has ended, the
  // video has its name). False with the reason when a frame or the file
  // could not be written; a video that failed is removed.
  bool Finish(std::string* error);
  int frames() const;
  MovieKind kind() const { return kind_; }

 private:
  void Work();
  bool WriteOne(int number, const pc::Frame& frame, std::string* error);
  bool StartEncoder(int width, int height, std::string* error);
  bool EndEncoder(std::string* error);

  MovieKind kind_ = MovieKind::PngFolder;
  std::string path_;
  std::string temp_path_;  // the video until it is whole
  std::string ffmpeg_;
  int fps_ = 30;
  pid_t encoder_ = -1;
  int pipe_fd_ = -1;
  int width_ = 0, height_ = 0;  // of the frames piped

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int, pc::Frame>> queue_;  // frames to write, with their numbers
  int added_ = 0;      // frames handed in
  int busy_ = 0;       // writers with a frame in hand
  bool stop_ = false;
  bool finished_ = false;
  int written_ = 0;
  std::string error_;  // the first failure
  std::vector<std::thread> writers_;
};

}  // namespace host::movie
