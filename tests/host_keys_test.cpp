// Keys to set-1 scan codes: plain, grey (E0), Break and Pause; characters and
// script names to keys.
#include <gtest/gtest.h>

#include <vector>

#include "host/shared/pc_keys.h"
#include "host/script/script.h"

namespace {

using host::PcKey;
using Bytes = std::vector<uint8_t>;

TEST(HostKeys, MakeAndBreakBytes) {
  struct Case {
    PcKey key;
    Bytes make;
    Bytes release;
  };
  // A release is the make code with bit 7 set, so 0x1E becomes 0x9E, and an E0 prefix is repeated
  // before it. The prefix alone separates Up from Kp8, both 0x48. Pause sends its whole sequence
  // on the press and nothing on release.
  const Case cases[] = {
      {PcKey::Esc, {0x01}, {0x81}},
      {PcKey::A, {0x1E}, {0x9E}},
      {PcKey::LeftShift, {0x2A}, {0xAA}},
      {PcKey::RightShift, {0x36}, {0xB6}},
      {PcKey::KpPlus, {0x4E}, {0xCE}},
      {PcKey::Kp8, {0x48}, {0xC8}},
      {PcKey::F10, {0x44}, {0xC4}},
      {PcKey::F11, {0x57}, {0xD7}},
      {PcKey::F12, {0x58}, {0xD8}},
      {PcKey::Up, {0xE0, 0x48}, {0xE0, 0xC8}},
      {PcKey::Delete, {0xE0, 0x53}, {0xE0, 0xD3}},
      {PcKey::KpEnter, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {PcKey::KpSlash, {0xE0, 0x35}, {0xE0, 0xB5}},
      {PcKey::RightCtrl, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {PcKey::RightAlt, {0xE0, 0x38}, {0xE0, 0xB8}},
      {PcKey::Break, {0xE0, 0x46}, {0xE0, 0xC6}},
      {PcKey::Pause, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {PcKey::None, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::MakeCodes(c.key), c.make) << static_cast<int>(c.key);
    EXPECT_EQ(host::BreakCodes(c.key), c.release) << static_cast<int>(c.key);
  }
}

TEST(HostKeys, CharactersOnTheUsLayout) {
  struct Case {
    char c;
    PcKey key;
    bool shift;
  };
  // The shifted and unshifted characters of one key share its PcKey and differ only in the shift
  // flag, as '1' and '!' do.
  const Case cases[] = {
      {'r', PcKey::R, false}, {'R', PcKey::R, true},           {'1', PcKey::Digit1, false},
      {'!', PcKey::Digit1, true}, {'+', PcKey::Equals, true},  {'-', PcKey::Minus, false},
      {'"', PcKey::Quote, true}, {'~', PcKey::Backquote, true}, {'|', PcKey::Backslash, true},
      {'?', PcKey::Slash, true}, {' ', PcKey::Space, false},   {'.', PcKey::Period, false},
  };
  for (const Case& c : cases) {
    auto k = host::KeyForChar(c.c);
    ASSERT_TRUE(k.has_value()) << c.c;
    EXPECT_EQ(k->key, c.key) << c.c;
    EXPECT_EQ(k->shift, c.shift) << c.c;
  }
  // Control characters, DEL, NUL and bytes beyond ASCII have no key. They are printed as numbers
  // because they would not be readable in a failure message.
  for (char c : {'\t', '\n', '\x7f', '\0', '\xe9'}) EXPECT_FALSE(host::KeyForChar(c)) << int(c);
}

TEST(HostKeys, NamesInAnyCase) {
  EXPECT_EQ(host::KeyByName("Esc"), PcKey::Esc);
  EXPECT_EQ(host::KeyByName("esc"), PcKey::Esc);
  EXPECT_EQ(host::KeyByName("PGDN"), PcKey::PgDn);
  // Short forms such as Ins are names too, but only listed ones: Escape is refused below although
  // Esc is known.
  EXPECT_EQ(host::KeyByName("Ins"), PcKey::Insert);
  EXPECT_EQ(host::KeyByName("kpenter"), PcKey::KpEnter);
  EXPECT_EQ(host::KeyByName("f10"), PcKey::F10);
  EXPECT_FALSE(host::KeyByName("F0"));
  EXPECT_FALSE(host::KeyByName("Escape"));
  EXPECT_FALSE(host::KeyByName(""));
}

// What one script token sends to the keyboard controller.
TEST(HostKeys, ScriptTokenToBytes) {
  struct Case {
    const char* token;
    Bytes bytes;
  };
  // Modifiers go down before the key and come up after it in reverse order: Ctrl+Alt+Del sends 1D
  // 38, the key, then B8 9D. A character that needs Shift brings the left one, even after Ctrl, so
  // Ctrl+R sends 2A as well. If RShift is named, it serves instead and no second Shift is added:
  // RShift+! sends the same bytes as RShift+1. In Ctrl++ the last plus is the key.
  const Case cases[] = {
      {"r", {0x13, 0x93}},
      {"R", {0x2A, 0x13, 0x93, 0xAA}},
      {"!", {0x2A, 0x02, 0x82, 0xAA}},
      {"+", {0x2A, 0x0D, 0x8D, 0xAA}},
      {"\"", {0x2A, 0x28, 0xA8, 0xAA}},
      {"esc", {0x01, 0x81}},
      {"KpPlus", {0x4E, 0xCE}},
      {"KpEnter", {0xE0, 0x1C, 0xE0, 0x9C}},
      {"Shift+Left", {0x2A, 0xE0, 0x4B, 0xE0, 0xCB, 0xAA}},
      {"RShift+Left", {0x36, 0xE0, 0x4B, 0xE0, 0xCB, 0xB6}},
      {"RShift+1", {0x36, 0x02, 0x82, 0xB6}},
      {"RShift+!", {0x36, 0x02, 0x82, 0xB6}},
      {"shift+kpminus", {0x2A, 0x4A, 0xCA, 0xAA}},
      {"Ctrl+Break", {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      {"Ctrl+Enter", {0x1D, 0x1C, 0x9C, 0x9D}},
      {"Alt+Esc", {0x38, 0x01, 0x81, 0xB8}},
      {"Ctrl+Alt+Del", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
      {"Ctrl+R", {0x1D, 0x2A, 0x13, 0x93, 0xAA, 0x9D}},
      {"Ctrl++", {0x1D, 0x2A, 0x0D, 0x8D, 0xAA, 0x9D}},
  };
  for (const Case& c : cases) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(host::ParseScript(c.token, &steps, &error)) << c.token << ": " << error;
    // A whole combination is one step, so the bytes of the first step are the bytes of the whole
    // token.
    ASSERT_EQ(steps.size(), 1u) << c.token;
    EXPECT_EQ(host::PressBytes(steps[0].key), c.bytes) << c.token;
  }
}

}  // namespace
