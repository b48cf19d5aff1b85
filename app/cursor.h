// The zoom cursor: a frame of four corner brackets and a centre cross drawn
// over the picture, with the picture under its marks kept in three sprites.
#pragma once

#include <cstdint>

#include "app/viewer.h"
#include "pc/extended.h"

namespace app {

// The module's one variable, in a value-initialised record like every module's.
struct CursorState {
  int16_t CurStep = 16;
};
extern CursorState cursor_state;
inline int16_t& CurStep = cursor_state.CurStep;  // step of the fast moves and fast size steps

inline void ResetCursorState() { cursor_state = CursorState{}; }

struct tCursor {
  int16_t Aperture;  // arm length of the cross and the brackets
  pc::Extended Mag;   // factor that applying the frame multiplies Magnify by
  int16_t PosX;      // centre column, 0 to GetPortX
  int16_t PosY;      // centre row, 0 to GetPortY
  int16_t hX;        // half-width of the frame
  int16_t hY;        // half-height of the frame
  bool IsVisible;    // switched on
  void* SprA;        // picture under the centre cross
  void* SprB;        // pictures under the four brackets
  void* SprC;        // picture of the 5 x 5 square around the centre

  void Init();
  void ChangeVisible();
  void Draw();
  void Show();
  void Hide();
  void Move(uint8_t Cmd);
  void Scale(uint8_t Cmd);
  void StdScale(uint8_t Cmd);
  void SetPos(int16_t X, int16_t Y);
  void GetPos(pc::Extended& X, pc::Extended& Y);
  pc::Extended GetScale();
  void Done();
};

}  // namespace app
