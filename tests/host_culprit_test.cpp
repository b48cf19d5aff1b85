// How refusals name what they refuse: one readable line for any bytes.
#include <gtest/gtest.h>

#include <string>

#include "host/shared/culprit.h"

namespace {

using namespace std::string_literals;

// Checks how arbitrary bytes become one short printable line: well-formed characters stay, while
// control bytes and malformed UTF-8 become \xNN. The result is at most 60 characters wide, this
// ellipsis counting as one of them. The second test covers the helpers that measure a character
// and drop a leading byte order mark.
const std::string kEllipsis = "\xE2\x80\xA6";

TEST(HostCulprit, ShowsCharactersAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Foo", "Foo"},
      {"", ""},
      {"r\0x"s, "r\\x00x"},
      {"a\tb\nc\x1b\x7f", "a\\x09b\\x0Ac\\x1B\\x7F"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                   // é as itself
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // four bytes
      {"\xC2\x85", "\\xC2\\x85"},                       // a C1 control
      {"\xC3", "\\xC3"},                                // cut short
      {"\xC3(", "\\xC3("},                              // a bad continuation
      {"\xC0\xAF", "\\xC0\\xAF"},                       // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},              // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},     // past U+10FFFF
      {"\xFF", "\\xFF"},
      {"a\\x00", "a\\\\x00"},                           // a backslash cannot pose as an escape
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(59, 'a') + kEllipsis},
      {std::string(1 << 20, 'x'), std::string(59, 'x') + kEllipsis},
      {std::string(59, 'a') + "\xC3\xA9", std::string(59, 'a') + "\xC3\xA9"},
      {std::string(59, 'a') + "\xC3\xA9z", std::string(59, 'a') + kEllipsis},
      {std::string(20, '\0'), [] {
         // Each zero byte takes four characters. Fourteen make 56; a fifteenth would fill all 60
         // and leave no room for the ellipsis, and an escape is not split.
         std::string s;
         for (int i = 0; i < 14; ++i) s += "\\x00";
         return s + kEllipsis;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(host::Culprit(c.text), c.shown);
  }
  // The s suffix keeps the zero byte, where a plain literal would end.
  EXPECT_EQ(host::QuotedCulprit("r\0"s), "'r\\x00'");
}

TEST(HostCulprit, CharacterLengthsAndTheByteOrderMark) {
  EXPECT_EQ(host::Utf8CharBytes("a", 0), 1u);
  EXPECT_EQ(host::Utf8CharBytes("x\xC3\xA9", 1), 2u);
  EXPECT_EQ(host::Utf8CharBytes("\xE2\x80\xA6", 0), 3u);
  EXPECT_EQ(host::Utf8CharBytes("\xF0\x9F\x98\x80", 0), 4u);
  // A broken sequence still measures one byte, so a caller stepping through text moves on.
  EXPECT_EQ(host::Utf8CharBytes("\xC3", 0), 1u);
  EXPECT_EQ(host::WithoutByteOrderMark("\xEF\xBB\xBFi Esc"), "i Esc");
  EXPECT_EQ(host::WithoutByteOrderMark("i\xEF\xBB\xBF"), "i\xEF\xBB\xBF");
  // An incomplete mark is left alone.
  EXPECT_EQ(host::WithoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
