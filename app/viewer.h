// The main program's state and the operations the other viewer modules call:
// the display states, the resolution table, the command codes and the small
// view commands.
#pragma once

#include <cstdint>
#include <iterator>

#include "pc/display_modes.h"

namespace app {

struct tMandelbrot;
struct tCursor;
using pMandelbrot = tMandelbrot*;
using pCursor = tCursor*;

// ---- the resolution table ----
struct MoRec {
  int16_t x;  // width as shown to the user
  int16_t y;  // height as shown to the user
  int16_t m;  // VBE mode number handed to OpenSVGA
};

// An entry for a VBE mode, its size from the one table of the modes.
constexpr MoRec ModeEntry(uint16_t mode) {
  for (const pc::DisplayMode& d : pc::kDisplayModes)
    if (d.number == mode && !d.text)
      return {static_cast<int16_t>(d.width), static_cast<int16_t>(d.height), static_cast<int16_t>(mode)};
  return {0, 0, 0};
}

inline constexpr int16_t kFirstMode = 1;
// Indexed from 1 like the table it stands for; entry 0 is never used.
inline constexpr MoRec MoTab[] = {
    {0, 0, 0},
    ModeEntry(pc::m320x200x256),
    ModeEntry(pc::m640x400x256),
    ModeEntry(pc::m640x480x256),
    ModeEntry(pc::m800x600x256),
    ModeEntry(pc::m1024x768x256),
    ModeEntry(pc::m1280x1024x256),
    ModeEntry(pc::m1600x1200x256),
};
inline constexpr int16_t kLastMode = static_cast<int16_t>(std::size(MoTab) - 1);
static_assert([] {
  for (int16_t k = kFirstMode; k <= kLastMode; ++k)
    if (MoTab[k].m == 0) return false;
  return MoTab[3].x == 640 && MoTab[3].y == 480;
}(), "every entry names a mode of the table");

// ---- command codes ----
inline constexpr uint8_t cmNOP = 0;
inline constexpr uint8_t cmBreak = 1;
inline constexpr uint8_t cmGo = 2;
inline constexpr uint8_t cmText = 3;
inline constexpr uint8_t cmRender = 4;
inline constexpr uint8_t cmHelp = 5;
inline constexpr uint8_t cmQuality = 6;
inline constexpr uint8_t cmCursor = 7;
inline constexpr uint8_t cmSetPos = 9;
inline constexpr uint8_t cmApply = 10;
inline constexpr uint8_t cmCenter = 11;
inline constexpr uint8_t cmReset = 12;
inline constexpr uint8_t cmPoint = 13;
inline constexpr uint8_t cmMagn = 14;
inline constexpr uint8_t cmRad = 15;
inline constexpr uint8_t cmLC = 100;
inline constexpr uint8_t cmRC = 101;
inline constexpr uint8_t cmUC = 102;
inline constexpr uint8_t cmDC = 103;
inline constexpr uint8_t cmFLC = 104;
inline constexpr uint8_t cmFRC = 105;
inline constexpr uint8_t cmFUC = 106;
inline constexpr uint8_t cmFDC = 107;
inline constexpr uint8_t cmMLC = 108;
inline constexpr uint8_t cmMRC = 109;
inline constexpr uint8_t cmMUC = 110;
inline constexpr uint8_t cmMDC = 111;
inline constexpr uint8_t cmMM = 112;
inline constexpr uint8_t cmMP = 113;
inline constexpr uint8_t cmFMM = 114;
inline constexpr uint8_t cmFMP = 115;
inline constexpr uint8_t cmMM1 = 116;
inline constexpr uint8_t cmMM2 = 117;
inline constexpr uint8_t cmMM3 = 118;
inline constexpr uint8_t cmMM4 = 119;
inline constexpr uint8_t cmMM5 = 120;
inline constexpr uint8_t cmMM6 = 121;
inline constexpr uint8_t cmMM7 = 122;
inline constexpr uint8_t cmMM8 = 123;
inline constexpr uint8_t cmMM9 = 124;
inline constexpr uint8_t cmMM0 = 125;
inline constexpr uint8_t cmMP1 = 126;
inline constexpr uint8_t cmMP2 = 127;
inline constexpr uint8_t cmMP3 = 128;
inline constexpr uint8_t cmMP4 = 129;
inline constexpr uint8_t cmMP5 = 130;
inline constexpr uint8_t cmMP6 = 131;
inline constexpr uint8_t cmMP7 = 132;
inline constexpr uint8_t cmMP8 = 133;
inline constexpr uint8_t cmMP9 = 134;
inline constexpr uint8_t cmMP0 = 135;
inline constexpr uint8_t cmSaveBitMap = 136;
inline constexpr uint8_t cmResolution = 140;

// ---- module variables ----
inline constexpr int16_t kStartMode = 3;  // 640 x 480

// The module's variables in one value-initialised record.
struct ViewerState {
  bool IsGraphInstalled = false;
  int16_t CurMo = kStartMode;
  pMandelbrot Man = nullptr;
  pCursor Cur = nullptr;
  uint8_t n = cmNOP;
};
extern ViewerState viewer_state;
// The graphics mode of SetGraphMode is on (and the rainbow palette).
inline bool& IsGraphInstalled = viewer_state.IsGraphInstalled;
inline int16_t& CurMo = viewer_state.CurMo;  // entry of MoTab that SetGraphMode opens, 1 to 6
inline pMandelbrot& Man = viewer_state.Man;  // the one view
inline pCursor& Cur = viewer_state.Cur;      // the one zoom cursor
inline uint8_t& n = viewer_state.n;          // the command being carried out

// The command code of a key word; every key word the table does not name is cmNOP.
uint8_t CommandOf(uint16_t key_word);
// Waits for the next key word and maps it.
uint8_t Command();
// Carries out one command to its end (cmBreak does nothing here: the loop leaves).
void Execute(uint8_t command);

void SetGraphMode();
void RetTextMode();
void ShowGraph();
void RefreshDisplay();
void SetRenderQuality();
void SetPosition();
void ApplyCursorFrame();
void ReSetMandelbrot();

// Start-up up to the command loop, and shut-down after it (Main runs both).
void StartUp();
void ShutDown();

inline void ResetViewerState() { viewer_state = ViewerState{}; }

}  // namespace app
