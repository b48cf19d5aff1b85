// The console's reading side: lines typed with echo, numbers taken from them
// token by token. What is left on a line after a token waits for the next read,
// also a read at a later prompt, as the run time's text input buffer does.
#include <string>

#include "crt/console.h"
#include "crt/console_number.h"
#include "pc/extended.h"
#include "pc/memory.h"

namespace crt {

using namespace pc::extended_literals;

namespace {

constexpr size_t kMaxLineChars = 126;
constexpr int kInvalidNumericFormat = 106;  // the run time's I/O error for a bad number

constexpr char kExtendedKey = 0x00;  // the scan code follows
constexpr char kBackspace = 0x08;
constexpr char kEnter = 0x0D;
constexpr char kEsc = 0x1B;
constexpr unsigned char kBlank = ' ';

struct InputState {
  std::string line;   // the last line typed, without its line end
  size_t next = 0;    // where the next token search starts in it
  int io_result = 0;  // of the last number read, until asked
};
InputState input;

// Takes the last echoed character off the screen, back over a row start when
// the line had wrapped.
void EraseOne() {
  int column = WhereX(), row = WhereY();
  if (column > 1) {
    --column;
  } else if (row > 1) {
    column = pc::kTextColumns;
    --row;
  } else {
    return;
  }
  GotoXY(column, row);
  Write(" ");
  GotoXY(column, row);
}

void ReadLine() {
  std::string line;
  for (;;) {
    const char key = ReadKey();
    if (key == kExtendedKey) {
      ReadKey();  // the scan code of a key without a character
      continue;
    }
    switch (key) {
      case kEnter:
        WriteLn();
        input.line = std::move(line);
        input.next = 0;
        return;
      case kBackspace:
        if (!line.empty()) {
          line.pop_back();
          EraseOne();
        }
        continue;
      case kEsc:
        while (!line.empty()) {
          line.pop_back();
          EraseOne();
        }
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(key) < kBlank) continue;  // other control keys
    if (line.size() >= kMaxLineChars) continue;
    line += key;
    Write(std::string_view(&key, 1));
  }
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= kBlank; }

// The next run of characters above the blank, lines read as needed.
std::string ReadToken() {
  for (;;) {
    while (input.next < input.line.size() && IsSeparator(input.line[input.next])) ++input.next;
    if (input.next < input.line.size()) break;
    ReadLine();
  }
  const size_t start = input.next;
  while (input.next < input.line.size() && !IsSeparator(input.line[input.next])) ++input.next;
  return input.line.substr(start, input.next - start);
}

}  // namespace

pc::Extended ReadReal() {
  const std::optional<pc::Extended> value = ParseRealToken(ReadToken());
  input.io_result = value ? 0 : kInvalidNumericFormat;
  return value.value_or(0.0_ext);
}

int32_t ReadInt() {
  const std::optional<int32_t> value = ParseIntToken(ReadToken());
  input.io_result = value ? 0 : kInvalidNumericFormat;
  return value.value_or(0);
}

int IOResult() {
  const int result = input.io_result;
  input.io_result = 0;
  return result;
}

void ResetConsoleState() {
  screen_state = ScreenState{};
  input = InputState{};
  ResetConsoleKeysState();
}

}  // namespace crt
