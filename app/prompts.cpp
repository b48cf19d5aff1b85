// The value prompts. Each reads its fields until they hold numbers that give
// a view the 80-bit arithmetic can hold (zero and values without a finite
// reciprocal among the refused), and only then changes the view, so nothing
// typed can make the coprocessor trap.
#include "app/prompts.h"

#include <string_view>

#include "crt/console.h"
#include "app/mandelbrot.h"
#include "app/screens.h"
#include "app/viewer.h"

namespace app {

using namespace crt;

namespace {

constexpr int kFieldWidth = 20;
// Writes the label at the cursor, then blanks the field behind it and reads
// until a number is typed that accept takes. No message: the blank field is
// the answer to a refused token.
template <class Accept>
long double ReadField(std::string_view label, Accept accept) {
  const int row = WhereY();
  Write(label);
  const int column = WhereX();
  for (;;) {
    GotoXY(column, row);
    WriteChar(' ', kFieldWidth);
    GotoXY(column, row);
    const long double value = ReadReal();
    if (IOResult() == 0 && accept(value)) return value;
  }
}

void Heading(std::string_view text) {
  ShowText();
  TextColor(White);
  WriteLn(text);
  TextColor(LightGray);
}

}  // namespace

void SetPoint() {
  Heading("Input new position...");
  const long double radius = Man->Radius;
  const long double y_now = Man->PosY;
  const long double X = ReadField("X: ", [&](long double x) { return ViewFits(x, y_now, radius); });
  const long double Y = ReadField("Y: ", [&](long double y) { return ViewFits(X, y, radius); });
  Man->PosX = X;
  Man->PosY = Y;
  RefreshDisplay();
}

void SetMagnify() {
  Heading("Input new magnify...");
  const long double M = ReadField("Magnify: ", [](long double m) {
    return MagnifyFits(Man->PosX, Man->PosY, m);
  });
  Man->Magnify = M;
  Man->Radius = 1.0L / M;
  Man->Delta = Man->Radius / DRadius;
  RefreshDisplay();
}

void SetRadius() {
  Heading("Input new radius...");
  const long double R = ReadField("Radius: ", [](long double r) {
    return ViewFits(Man->PosX, Man->PosY, r);
  });
  Man->Magnify = 1.0L / R;
  Man->Radius = R;
  Man->Delta = R / DRadius;
  RefreshDisplay();
}

}  // namespace app
