// The video BIOS (int 10h) of the virtual PC.
//
//   AH=00h set mode (3: 80 x 25 colour text, 13h: 320 x 200 x 256)
//   AH=02h set cursor (DH row, DL column; page 0), AH=03h get cursor
//   AH=0Eh teletype output of AL at the cursor, with scrolling
//   AH=0Fh current mode in AL, columns in AH
//   AX=4F00h..4F03h, 4F05h: the VBE services, see vbe notes below
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace pc {

class Machine;

class VideoBios {
 public:
  explicit VideoBios(Machine& machine);

  void Service(Regs& regs);  // int 10h

  // Typed text services behind the dispatcher.
  void SetTextMode();
  void SetCursor(uint8_t column, uint8_t row);
  void GetCursor(uint8_t* column, uint8_t* row);
  void Teletype(uint8_t ch);

 private:
  void ScrollUp();

  Machine& machine_;
};

}  // namespace pc
