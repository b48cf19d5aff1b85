// The main program: start-up, the command loop and shut-down, the two display
// states and the small view commands.
#include "app/viewer.h"

#include "crt/console.h"
#include "app/cursor.h"
#include "app/dump.h"
#include "app/mandelbrot.h"
#include "app/palette.h"
#include "app/program.h"
#include "app/prompts.h"
#include "app/resolution.h"
#include "app/screens.h"
#include "keyboard/keyboard.h"
#include "pc/extended.h"
#include "pc/runtime.h"
#include "svga/svga.h"

namespace app {

using namespace pc::extended_literals;

using namespace crt;

// Runs the program: Main starts everything up, then turns key words into command codes through a
// table and executes them until cmBreak, and shuts down. The display is in graphics or text mode,
// as IsGraphInstalled tells, and SetGraphMode and RetTextMode switch it and keep the flag true to
// it. View commands change the view behind Man and then call RefreshDisplay, which redraws in
// whichever mode is on. Man and Cur are created in StartUp and used without a null check, so
// commands may run only between StartUp and ShutDown. The names in the header are references into
// this record.
ViewerState viewer_state;

namespace {

// ---- the key-word table: one row per binding, compared on all 16 bits ----
struct Binding {
  uint16_t key_word;
  uint8_t command;
};

// Goes through uint8_t so that a character above 127 is not sign-extended into the high byte,
// where the shift flags would be disturbed.
constexpr uint16_t Char(char c) { return static_cast<uint8_t>(c); }
constexpr uint16_t LShift(char c) { return keyboard::kbLShift | Char(c); }
constexpr uint16_t RShift(char c) { return keyboard::kbRShift | Char(c); }

using namespace keyboard;
// Matching is exact, so a letter needs a row for each case and a shifted key a row for each Shift
// key.
constexpr Binding kBindings[] = {
    {kbEsc, cmBreak},
    {kbEnter, cmGo},
    {Char('T'), cmText}, {Char('t'), cmText},
    {Char('R'), cmRender}, {Char('r'), cmRender},
    {Char('H'), cmHelp}, {Char('h'), cmHelp}, {kbF1, cmHelp},
    {Char('Q'), cmQuality}, {Char('q'), cmQuality},
    {kbSpace, cmCursor},
    {Char('S'), cmSetPos}, {Char('s'), cmSetPos},
    {Char('A'), cmApply}, {Char('a'), cmApply},
    {Char('C'), cmCenter}, {Char('c'), cmCenter},
    {kbBack, cmReset},
    {Char('P'), cmPoint}, {Char('p'), cmPoint},
    {Char('M'), cmMagn}, {Char('m'), cmMagn},
    {Char('O'), cmRad}, {Char('o'), cmRad},
    {kbLeft, cmLC}, {kbRight, cmRC}, {kbUp, cmUC}, {kbDown, cmDC},
    {kbLShiftLeft, cmFLC}, {kbRShiftLeft, cmFLC},
    {kbLShiftRight, cmFRC}, {kbRShiftRight, cmFRC},
    {kbLShiftUp, cmFUC}, {kbRShiftUp, cmFUC},
    {kbLShiftDown, cmFDC}, {kbRShiftDown, cmFDC},
    {kbHome, cmMLC}, {kbEnd, cmMRC}, {kbPgUp, cmMUC}, {kbPgDn, cmMDC},
    {kbGrayMinus, cmMM},
    {kbGrayPlus, cmMP}, {Char('='), cmMP},
    {kbLShiftGrayMinus, cmFMM}, {kbRShiftGrayMinus, cmFMM}, {LShift('_'), cmFMM}, {RShift('_'), cmFMM},
    {kbLShiftGrayPlus, cmFMP}, {kbRShiftGrayPlus, cmFMP},
    {Char('1'), cmMM1}, {Char('2'), cmMM2}, {Char('3'), cmMM3}, {Char('4'), cmMM4}, {Char('5'), cmMM5},
    {Char('6'), cmMM6}, {Char('7'), cmMM7}, {Char('8'), cmMM8}, {Char('9'), cmMM9}, {Char('0'), cmMM0},
    // A digit key with Shift gives the character above the digit on a US keyboard.
    {LShift('!'), cmMP1}, {RShift('!'), cmMP1},
    {LShift('@'), cmMP2}, {RShift('@'), cmMP2},
    {LShift('#'), cmMP3}, {RShift('#'), cmMP3},
    {LShift('$'), cmMP4}, {RShift('$'), cmMP4},
    {LShift('%'), cmMP5}, {RShift('%'), cmMP5},
    {LShift('^'), cmMP6}, {RShift('^'), cmMP6},
    {LShift('&'), cmMP7}, {RShift('&'), cmMP7},
    {LShift('*'), cmMP8}, {RShift('*'), cmMP8},
    {LShift('('), cmMP9}, {RShift('('), cmMP9},
    {LShift(')'), cmMP0}, {RShift(')'), cmMP0},
    {Char('F'), cmSaveBitMap}, {Char('f'), cmSaveBitMap},
    {Char('G'), cmResolution}, {Char('g'), cmResolution},
};

// Compares every pair at compile time. CommandOf takes the first match, so a second row with the
// same key word would silently have no effect.
constexpr bool BindingsAreUnique() {
  for (size_t i = 0; i < std::size(kBindings); ++i)
    for (size_t j = i + 1; j < std::size(kBindings); ++j)
      if (kBindings[i].key_word == kBindings[j].key_word) return false;
  return true;
}
static_assert(BindingsAreUnique(), "a key word may map to one command only");

// Moves the view by the cursor's offset and, when asked, scales it by the
// cursor's factor; a view that would leave the 80-bit range is not taken.
bool MoveViewToCursor(bool scale) {
  pc::Extended x = 0, y = 0;
  Cur->GetPos(x, y);
  const pc::Extended f = Cur->GetScale();
  // Tested before anything is changed, so a refusal leaves position and scale as they were and the
  // callers skip the redraw.
  if (!(scale ? FrameViewFits(*Man, x, y, f) : MovedViewFits(*Man, x, y))) return false;
  Man->SetPos(x, y);
  if (scale) Man->SetScale(f);
  return true;
}

void GraphicsError() {
  WriteLn(std::string("Graphics error: ") + svga::SVGAErrorMsg(svga::SVGAResult));
  WriteLn("Program terminated!");
  // Halt does not pass through ShutDown, so the key driver is put back here.
  keyboard::RestoreKeyDriver();
  pc::Halt(0);
}

}  // namespace

uint8_t CommandOf(uint16_t key_word) {
  for (const Binding& b : kBindings)
    if (b.key_word == key_word) return b.command;
  return cmNOP;
}

uint8_t Command() { return CommandOf(keyboard::KeyWord()); }

// ---- display states ----

void SetGraphMode() {
  if (IsGraphInstalled) return;
  svga::OpenSVGA(static_cast<uint16_t>(MoTab[CurMo].m));
  if (svga::SVGAResult != svga::grOk) GraphicsError();
  SetRainbowPalette();
  // Set last, once the mode is open and the palette loaded; RetTextMode undoes both on the
  // strength of this flag.
  IsGraphInstalled = true;
}

void RetTextMode() {
  if (!IsGraphInstalled) return;
  // Undoes SetGraphMode in reverse: the palette goes back while the graphics mode is still open.
  // With the flag off the call does nothing, so ShutDown can make it in either mode.
  RestorePriorPalette();
  svga::CloseSVGA();
  IsGraphInstalled = false;
}

void ShowGraph() {
  // The cursor is taken off before the image is redrawn and put on again over the finished one.
  Cur->Hide();
  if (!IsGraphInstalled) SetGraphMode();
  Man->Show();
  Cur->Show();
}

void RefreshDisplay() {
  if (IsGraphInstalled)
    ShowGraph();
  else
    ShowText();
}

// ---- view commands ----

void SetRenderQuality() {
  RenderQuality = static_cast<uint8_t>(RenderQuality * 2);
  // The quality runs 1, 2, 4, 8, 16, 32 and back to 1, as 32 * 2 reaches 64. It must not start at
  // 0, which doubling would never leave.
  if (RenderQuality >= 64) RenderQuality = 1;
  RefreshDisplay();
}

void SetPosition() {
  if (!MoveViewToCursor(false)) return;
  RefreshDisplay();
}

void ApplyCursorFrame() {
  if (!MoveViewToCursor(true)) return;
  RefreshDisplay();
}

void ReSetMandelbrot() {
  Man->PosX = DefX;
  Man->PosY = DefY;
  Man->Magnify = DefMag;
  Man->Radius = 2.0_ext;
  // The fields are written directly, so the step has to be derived here, after the radius; with
  // DRadius at 239 it is 2 / 239, about 0.0084.
  Man->Delta = Man->Radius / DRadius;
  RefreshDisplay();
}

void Execute(uint8_t command) {
  // The three range tests rely on the codes being consecutive: 100 to 111 move the cursor, 112 to
  // 115 scale it, 116 to 135 set a standard scale. A new code inside a range would go to the
  // cursor as well.
  if (command >= cmLC && command <= cmMDC) {
    Cur->Move(command);
    return;
  }
  if (command >= cmMM && command <= cmFMP) {
    Cur->Scale(command);
    return;
  }
  if (command >= cmMM1 && command <= cmMP0) {
    Cur->StdScale(command);
    return;
  }
  switch (command) {
    case cmGo: IsGraphInstalled ? ShowText() : ShowGraph(); break;
    case cmText: ShowText(); break;
    case cmRender: ShowGraph(); break;
    case cmHelp: ShowHelp(); break;
    case cmQuality: SetRenderQuality(); break;
    case cmCursor: Cur->ChangeVisible(); break;
    case cmSetPos: SetPosition(); break;
    case cmApply: ApplyCursorFrame(); break;
    case cmCenter: Cur->SetPos(static_cast<int16_t>(svga::GetPortX / 2), static_cast<int16_t>(svga::GetPortY / 2)); break;
    case cmReset: ReSetMandelbrot(); break;
    case cmPoint: SetPoint(); break;
    case cmMagn: SetMagnify(); break;
    case cmRad: SetRadius(); break;
    case cmSaveBitMap: SaveBitMap(); break;
    case cmResolution: SetGraphResolution(); break;
    default: break;  // cmNOP, cmBreak and codes no row yields
  }
}

// ---- start-up and shut-down ----

void StartUp() {
  keyboard::SetKeyDriver();
  // Opened for its geometry, which SetViewScale needs; the view and the cursor are set up after
  // that, and ShowText comes last because it reads both.
  SetGraphMode();
  SetViewScale();
  Man = pc::New<tMandelbrot>();
  Man->Init(DefX, DefY, DefMag);
  Cur = pc::New<tCursor>();
  Cur->Init();
  RetTextMode();
  ShowText();
}

void ShutDown() {
  // The cursor goes before the view, the reverse of their creation, and each gets Done before its
  // memory is released.
  Cur->Done();
  pc::Dispose(Cur);
  Man->Done();
  pc::Dispose(Man);
  RetTextMode();
  keyboard::RestoreKeyDriver();
}

void Main() {
  // Comes before StartUp, which may already have to write a graphics error.
  InitConsole();  // the run time's own start-up: the console as standard output
  StartUp();
  do {
    n = Command();
    Execute(n);
  } while (n != cmBreak);
  ShutDown();
}

void ResetState() {
  // Sets Man and Cur to null without disposing of them; that is the work of ShutDown.
  ResetViewerState();
  ResetMandelbrotState();
  ResetPaletteState();
  ResetCursorState();
  keyboard::ResetState();
  svga::ResetState();
  ResetConsoleState();
}

}  // namespace app
