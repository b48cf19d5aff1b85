// What the host repeats on standard error when the program ends: the lines
// written to the text screen since the last wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run.h"

namespace {

using Lines = std::vector<std::string>;

// An 80 x 25 screen from up to 25 row texts.
std::vector<uint8_t> Screen(const Lines& rows) {
  // A cell is two bytes, character then attribute, stored row by row. Every cell starts as a blank
  // in attribute 0x07, so rows the caller leaves out or cuts short read as empty screen.
  std::vector<uint8_t> cells(80 * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  // Row 1, column 2 lands at byte (80 + 2) * 2 = 164. Nothing is clipped here, so callers must
  // keep to 25 rows of at most 80 characters.
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) cells[(r * 80 + c) * 2] = static_cast<uint8_t>(rows[r][c]);
  return cells;
}

// Numbers the rows so that no two are alike, which lets a scrolled screen be matched against the
// earlier one without ambiguity.
Lines Full(const std::string& prefix) {
  Lines rows;
  for (int r = 0; r < 25; ++r) rows.push_back(prefix + std::to_string(r));
  return rows;
}

TEST(HostRun, LinesWrittenSinceTheLastWait) {
  Lines full = Full("row ");
  Lines scrolled(full.begin() + 1, full.end());
  scrolled.push_back("Runtime error 205 at 0001:2345.");
  // 23 old rows plus two new ones fill the 25 again, as after two line feeds at the bottom.
  Lines scrolled_twice(full.begin() + 2, full.end());
  scrolled_twice.push_back("^C");
  scrolled_twice.push_back("Runtime error 200 at 0001:0000.");
  struct Case {
    const char* what;
    std::vector<uint8_t> before;
    Lines after;
    Lines want;
  };
  // An empty before is no screen at all, unlike a blank one. A line that was only extended is
  // wanted whole, "Enter a value: 12" and not just "12", and blank rows are left out.
  const Case cases[] = {
      {"nothing written", Screen({"Info", "", "Centre"}), {"Info", "", "Centre"}, {}},
      {"a line below the text", Screen({"Info"}), {"Info", "^C"}, {"^C"}},
      {"a line finished", Screen({"Enter a value: "}), {"Enter a value: 12", "x"}, {"Enter a value: 12", "x"}},
      {"a full screen scrolled by one", Screen(full), scrolled, {"Runtime error 205 at 0001:2345."}},
      {"by two", Screen(full), scrolled_twice, {"^C", "Runtime error 200 at 0001:0000."}},
      {"no wait before", {}, {"", "Graphics error", "", "mode 101"}, {"Graphics error", "mode 101"}},
      {"cleared and written", Screen(full), {"Not enough memory"}, {"Not enough memory"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::LinesWrittenSince(c.before, Screen(c.after)), c.want) << c.what;
}

TEST(HostRun, CodePage437LinesComeOutAsUtf8) {
  std::vector<uint8_t> after = Screen({"\xC9\xCD\xBB"});
  EXPECT_EQ(host::LinesWrittenSince(Screen({}), after), Lines{"╔═╗"});
}

}  // namespace
