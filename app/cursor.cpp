// Placeholder until the cursor lands.
#include "app/cursor.h"

namespace app {
int16_t CurStep = 16;
void tCursor::Init() { Aperture = 16; Mag = 5.0L; PosX = PosY = hX = hY = 0; IsVisible = false; SprA = SprB = SprC = nullptr; }
void tCursor::ChangeVisible() {}
void tCursor::Draw() {}
void tCursor::Show() {}
void tCursor::Hide() {}
void tCursor::Move(uint8_t) {}
void tCursor::Scale(uint8_t) {}
void tCursor::StdScale(uint8_t) {}
void tCursor::SetPos(int16_t, int16_t) {}
void tCursor::GetPos(long double& X, long double& Y) { X = Y = 0; }
long double tCursor::GetScale() { return Mag; }
void tCursor::Done() {}
}  // namespace app
