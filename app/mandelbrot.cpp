// Placeholder until the renderer lands.
#include "app/mandelbrot.h"

namespace app {
int16_t DRadius = 0;
long double Kxy = 0;
uint8_t RenderQuality = 1;
void tMandelbrot::Init(long double X, long double Y, long double Mag) {
  PosX = X; PosY = Y; Magnify = Mag; Radius = 1.0L / Mag; Delta = Radius / DRadius;
}
void tMandelbrot::Show() {}
void tMandelbrot::SetPos(long double, long double) {}
void tMandelbrot::SetScale(long double) {}
void tMandelbrot::Done() {}
uint8_t PointColour(long double, long double) { return 0; }
bool ViewFits(long double, long double, long double) { return true; }
}  // namespace app
