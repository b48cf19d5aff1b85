// The pixel dump: every pixel of the display as a decimal colour index.
#pragma once

namespace app {

inline constexpr char kDumpFileName[] = "MandData.txt";

// Writes the display into "MandData.txt" in the current directory; a failed
// create or write ends the program with a run-time error.
void SaveBitMap();

}  // namespace app
