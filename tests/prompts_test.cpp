// The value prompts, typed through the keyboard path with the coprocessor's
// traps on, as the program runs them.
#include <gtest/gtest.h>

#include <string>

#include "app/prompts.h"
#include "explore_fixture.h"
#include "key_path.h"
#include "pc/extended.h"
#include "pc/runtime.h"

using namespace pc::extended_literals;

namespace {

using app::Man;

class PromptsTest : public ViewerTest {
 protected:
  // The traps go on last, after the base fixture is up. From here an overflow or a division by
  // zero in 80-bit arithmetic raises an error instead of giving an infinity.
  void SetUp() override {
    ViewerTest::SetUp();
    pc::EnableFpuTraps();
  }
};

// One prompt, the keys typed at it, and the view expected afterwards, including the values the
// prompt should leave alone.
struct PromptCase {
  const char* name;
  void (*prompt)();
  const char* typed;
  pc::Extended pos_x, pos_y, magnify, radius;
};

// The 80-bit format ends near 1.2e4932. So 1e3000 can be read but its square, 1e6000, cannot be
// held; 1e-4940 can be read but its reciprocal cannot; 1e5000 fails as a token. Magnify and Radius
// are reciprocals: 4 gives 0.25.
const PromptCase kPrompts[] = {
    {"two numbers on the line of X", app::SetPoint, "1 2\r", 1, 2, 0.5_ext, 2},
    {"a centre whose squares overflow", app::SetPoint, "1e3000\r-1.25\r1e-3\r", -1.25_ext, 1e-3_ext, 0.5_ext, 2},
    {"a word, then zero, then a magnification", app::SetMagnify, "abc\r0\r4\r", -0.5_ext, 0, 4, 0.25_ext},
    {"a token out of the 80-bit range", app::SetMagnify, "1e5000\r+.5\r", -0.5_ext, 0, 0.5_ext, 2},
    {"a magnification whose radius overflows the view", app::SetMagnify, "1e-3000\r-2\r", -0.5_ext, 0, -2, -0.5_ext},
    {"a radius whose view overflows", app::SetRadius, "1e3000\r3E+2\r", -0.5_ext, 0, 1 / 300.0_ext, 300},
    {"a radius of zero, then one without a reciprocal", app::SetRadius, "0\r1e-4940\r2.\r", -0.5_ext, 0, 0.5_ext, 2},
};

TEST_F(PromptsTest, RefusedValuesAreReadAgainAndTakenOnesSetTheView) {
  for (const PromptCase& c : kPrompts) {
    SCOPED_TRACE(c.name);
    // Each case starts from centre (-0.5, 0), magnification 0.5 and radius 2, which is why
    // untouched values appear in the table as these.
    app::ReSetMandelbrot();
    KeyScript script(machine());
    script.ThenText(c.typed);
    c.prompt();
    // Zero steps left means the prompt did not return before the typed text was used up.
    EXPECT_EQ(script.StepsLeft(), 0u);
    EXPECT_EQ(Man->PosX, c.pos_x);
    EXPECT_EQ(Man->PosY, c.pos_y);
    EXPECT_EQ(Man->Magnify, c.magnify);
    EXPECT_EQ(Man->Radius, c.radius);
    EXPECT_EQ(Man->Delta, c.radius / app::DRadius);
    EXPECT_FALSE(app::IsGraphInstalled);
    EXPECT_EQ(Text(1, 15, 5), "Press") << "the information screen is up again";
  }
}

TEST_F(PromptsTest, RefusedTokenBlanksTheFieldAndChangesNothing) {
  KeyScript script(machine());
  // The field is columns 10 to 29, after the nine of "Magnify: ". The 26 letters overrun it: a to
  // t fall inside, u to y in columns 30 to 34.
  script.ThenText("abcdefghijklmnopqrstuvwxyz\r");
  // Runs while SetMagnify is still waiting for input, so it sees the screen between the refusal
  // and the next try.
  script.Then([&](KeyPath& keys) {
    EXPECT_EQ(Row(17).substr(0, 20), "Input new magnify...");
    EXPECT_EQ(Attr(1, 17), 0x0F);
    // Only the field's 20 columns are blanked; typed text beyond them stays.
    EXPECT_EQ(Text(1, 18, 34), "Magnify: " + std::string(20, ' ') + "uvwxy");
    EXPECT_EQ(crt::WhereX(), 10);
    EXPECT_EQ(Man->Magnify, 0.5_ext);
    keys.TypeText("8\r");
  });
  app::SetMagnify();
  EXPECT_EQ(Man->Magnify, 8);
  EXPECT_EQ(Text(26, 5, 18), "       8.000000000");
}

TEST_F(PromptsTest, PointPromptTakesYFromTheLineAfterX) {
  KeyScript script(machine());
  script.ThenText("   \r");
  script.Then([&](KeyPath& keys) {
    EXPECT_EQ(Text(1, 18, 3), "X: ") << "still waiting for X after blanks and an empty line";
    keys.TypeText("0.25\r");
  });
  script.Then([&](KeyPath& keys) {
    // The empty line moved the typing down a row; Y follows where X ended.
    EXPECT_EQ(Text(1, 19, 4), "0.25");
    EXPECT_EQ(Text(1, 20, 23), "Y: " + std::string(20, ' '));
    EXPECT_EQ(crt::WhereX(), 4);
    EXPECT_EQ(crt::WhereY(), 20);
    // Y takes only -0.75. The 9 stays in the input, so Radius is still 2 after this prompt, and
    // SetRadius below gets its number with nothing more typed.
    keys.TypeText("-0.75 9\r");
  });
  app::SetPoint();
  EXPECT_EQ(Man->PosX, 0.25_ext);
  EXPECT_EQ(Man->PosY, -0.75_ext);
  EXPECT_EQ(Man->Radius, 2);

  // The rest of the line feeds the next number read, at a later prompt.
  app::SetRadius();
  EXPECT_EQ(Man->Radius, 9);
}

}  // namespace
