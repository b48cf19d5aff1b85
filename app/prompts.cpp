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
#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

using namespace crt;

namespace {

constexpr int kFieldWidth = 20;
// Writes the label at the cursor, then blanks the field behind it and reads
// until a number is typed that accept takes. No message: the blank field is
// the answer to a refused token.
template <class Accept>
pc::Extended ReadField(std::string_view label, Accept accept) {
  const int row = WhereY();
  Write(label);
  const int column = WhereX();
  for (;;) {
    GotoXY(column, row);
    WriteChar(' ', kFieldWidth);
    GotoXY(column, row);
    const pc::Extended value = ReadReal();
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
  const pc::Extended radius = Man->Radius;
  const pc::Extended y_now = Man->PosY;
  const pc::Extended X = ReadField("X: ", [&](pc::Extended x) { return ViewFits(x, y_now, radius); });
  const pc::Extended Y = ReadField("Y: ", [&](pc::Extended y) { return ViewFits(X, y, radius); });
  Man->PosX = X;
  Man->PosY = Y;
  RefreshDisplay();
}

void SetMagnify() {
  Heading("Input new magnify...");
  const pc::Extended M = ReadField("Magnify: ", [](pc::Extended m) {
    return MagnifyFits(Man->PosX, Man->PosY, m);
  });
  Man->Magnify = M;
  Man->Radius = 1.0_ext / M;
  Man->Delta = Man->Radius / DRadius;
  RefreshDisplay();
}

void SetRadius() {
  Heading("Input new radius...");
  const pc::Extended R = ReadField("Radius: ", [](pc::Extended r) {
    return ViewFits(Man->PosX, Man->PosY, r);
  });
  Man->Magnify = 1.0_ext / R;
  Man->Radius = R;
  Man->Delta = R / DRadius;
  RefreshDisplay();
}

}  // namespace app
