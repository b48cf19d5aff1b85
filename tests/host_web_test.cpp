// The web display's parts that need no network: who the gate lets in, the
// picture protocol's messages, the keys a tab holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "explore_fixture.h"
#include "host/shared/font.h"
#include "host/shared/screen_image.h"
#include "host/web/web_frames.h"
#include "host/web/web_gate.h"
#include "host/web/web_keys.h"
#include "pc/scan_codes.h"

namespace {

using host::web::Gate;
using host::web::Request;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// One request and the answer it must get. The request's fields are method, path, Host header,
// Origin header, and whether it asks for a socket; bound is the address the gate is told it
// listens on.
struct GateCase {
  const char* name;
  const char* bound;
  Request request;
  int status;
  bool socket;
};

// The token in the path is judged before the Host header: a foreign host with no token gets 404,
// and the same kind of host with the right token gets 421. Swapping the two checks would tell a
// caller without the token that something is served here.
TEST(WebGate, LetsInOnlyTheTokenTheBoundAddressAndThePagesOwnOrigin) {
  const std::string page = std::string("/") + kToken + "/";
  const std::string socket = page + "socket";
  const std::string script = page + "main.js";
  const std::string missing = page + "../etc/passwd";
  // Same length as the real token and different in its last digit alone, so a comparison that
  // stops early would let it through. The short token is the real one's first 16 digits and
  // catches a mere prefix match.
  const std::string wrong_token = "/0123456789abcdef0123456789abcdee/";
  const std::string short_token = "/0123456789abcdef/";
  const std::string with_query = page + "?x=1";
  // The page names its script relative to itself. Without the final slash a browser would resolve
  // main.js to /main.js, outside the token's path, so this form has to be a 404 and not the page.
  const std::string without_slash = page.substr(0, page.size() - 1);
  const GateCase cases[] = {
      {"the page", "127.0.0.1", {"GET", page, "127.0.0.1:8080", "", false}, 200, false},
      {"a query is ignored", "127.0.0.1", {"GET", with_query, "127.0.0.1:8080", "", false}, 200, false},
      {"the script", "127.0.0.1", {"GET", script, "127.0.0.1:8080", "", false}, 200, false},
      {"another port through a tunnel", "127.0.0.1", {"GET", page, "127.0.0.1:9999", "", false}, 200, false},
      {"no token", "127.0.0.1", {"GET", "/", "127.0.0.1:8080", "", false}, 404, false},
      {"a wrong token", "127.0.0.1", {"GET", wrong_token, "127.0.0.1:8080", "", false}, 404, false},
      {"a short token", "127.0.0.1", {"GET", short_token, "127.0.0.1:8080", "", false}, 404, false},
      {"the token without its slash", "127.0.0.1", {"GET", without_slash, "127.0.0.1:8080", "", false}, 404, false},
      {"a file the page has not", "127.0.0.1", {"GET", missing, "127.0.0.1:8080", "", false}, 404, false},
      {"a foreign host", "127.0.0.1", {"GET", page, "attacker.example:8080", "", false}, 421, false},
      {"localhost is a name", "127.0.0.1", {"GET", page, "localhost:8080", "", false}, 421, false},
      {"no host", "127.0.0.1", {"GET", page, "", "", false}, 421, false},
      {"a malformed host", "127.0.0.1", {"GET", page, "127.0.0.1:80:80", "", false}, 421, false},
      {"a foreign host before the token is known", "127.0.0.1", {"GET", "/", "attacker.example", "", false}, 404, false},
      {"a post", "127.0.0.1", {"POST", page, "127.0.0.1:8080", "", false}, 405, false},
      {"the socket", "127.0.0.1", {"GET", socket, "127.0.0.1:8080", "http://127.0.0.1:8080", true}, 200, true},
      {"the socket from a foreign origin", "127.0.0.1",
       {"GET", socket, "127.0.0.1:8080", "http://attacker.example", true}, 403, false},
      {"the socket from another port's page", "127.0.0.1",
       {"GET", socket, "127.0.0.1:8080", "http://127.0.0.1:8081", true}, 403, false},
      {"the socket without an origin", "127.0.0.1", {"GET", socket, "127.0.0.1:8080", "", true}, 403, false},
      {"the socket as a plain request", "127.0.0.1", {"GET", socket, "127.0.0.1:8080", "", false}, 426, false},
      {"a socket elsewhere", "127.0.0.1", {"GET", page, "127.0.0.1:8080", "http://127.0.0.1:8080", true}, 404, false},
      {"IPv6 loopback", "::1", {"GET", page, "[::1]:8080", "", false}, 200, false},
      {"IPv6 unbracketed", "::1", {"GET", page, "::1", "", false}, 421, false},
      {"every address: an address literal", "0.0.0.0", {"GET", page, "192.0.2.7:8080", "", false}, 200, false},
      {"every address: still no name", "0.0.0.0", {"GET", page, "attacker.example:8080", "", false}, 421, false},
  };
  for (const GateCase& c : cases) {
    Gate gate(kToken, c.bound);
    host::web::Verdict v = gate.Check(c.request);
    EXPECT_EQ(v.status, c.status) << c.name;
    EXPECT_EQ(v.socket, c.socket) << c.name;
    // A 200 for the socket means the upgrade may go ahead and carries no asset. A refusal must not
    // carry one either, so a caller can use the pointer only after a plain 200.
    EXPECT_EQ(v.asset != nullptr, c.status == 200 && !c.socket) << c.name;
  }
}

TEST(WebGate, ServesThePageFromItselfWithItsTypes) {
  const host::web::Asset* index = host::web::FindAsset("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  // The script is a module, and browsers refuse to run a module that is not served with a
  // JavaScript type. That is why the types below are compared exactly.
  EXPECT_NE(index->body.find("<script type=\"module\" src=\"main.js\">"), std::string_view::npos);
  for (const char* name : {"main.js", "screen.js", "keys.js", "protocol.js", "transport.js"}) {
    const host::web::Asset* asset = host::web::FindAsset(name);
    ASSERT_NE(asset, nullptr) << name;
    EXPECT_EQ(asset->content_type, "text/javascript; charset=utf-8") << name;
    EXPECT_FALSE(asset->body.empty()) << name;
  }
}

// 32 hex digits of 4 bits each make the 128 bits. Two tokens are drawn because a constant one
// would pass the length and digit checks; equal random ones are too unlikely to matter.
TEST(WebGate, TokensAre128RandomBitsInHex) {
  std::string a, b, error;
  ASSERT_TRUE(host::web::NewToken(&a, &error)) << error;
  ASSERT_TRUE(host::web::NewToken(&b, &error)) << error;
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// An IPv6 literal contains colons itself, so its brackets decide where the port begins, and they
// are stripped from the result. An unclosed bracket, or anything but a port after the closing one,
// gives an empty name.
TEST(WebGate, HostNameLeavesThePortOff) {
  EXPECT_EQ(host::web::HostName("127.0.0.1:8080"), "127.0.0.1");
  EXPECT_EQ(host::web::HostName("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(host::web::HostName("[::1]:8080"), "::1");
  EXPECT_EQ(host::web::HostName("[::1"), "");
  EXPECT_EQ(host::web::HostName("[::1]x"), "");
}

// ---- the picture protocol ----

uint16_t At16(const std::vector<uint8_t>& m, size_t i) { return static_cast<uint16_t>(m[i] | (m[i + 1] << 8)); }
// Both readers take the low byte first, so 02 00 00 00 reads as 2. They do not check the length,
// which is why the tests assert a message's size before reading its fields. The high half is
// widened before the shift so that it cannot overflow a signed int.
uint32_t At32(const std::vector<uint8_t>& m, size_t i) { return At16(m, i) | (uint32_t{At16(m, i + 2)} << 16); }

// A picture all in colour 0, with a palette whose values stay within the DAC's six bits, 0 to 63.
// The values differ between neighbours, so a palette read at the wrong offset shows up: entry 1's
// red is dac[3], which is 3.
pc::Frame GraphicsFrame(uint16_t width, uint16_t height) {
  pc::Frame frame;
  frame.text = false;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(size_t{width} * height, 0);
  for (size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = static_cast<uint8_t>(i % 64);
  return frame;
}

// The font is all zero, so glyphs draw nothing and a text cell comes out as plain background. That
// is enough for tests that look at sizes, background colours and the cursor; comparing glyphs
// takes the real font.
host::IndexedImage Indexed(const pc::Frame& frame) {
  host::Font font{};
  return host::FrameToIndexed(frame, font);
}

// The encoder remembers the last frame it was given and encodes the next against it, so the calls
// in this test depend on their order. An empty result means there is nothing to send.
TEST(WebFrames, AWholePictureFirstThenOnlyTheRunsThatChanged) {
  host::web::PictureEncoder encoder;
  pc::Frame frame = GraphicsFrame(320, 200);
  std::vector<uint8_t> first = encoder.Encode(frame, Indexed(frame));
  ASSERT_EQ(first.size(), host::web::kPictureHeaderBytes + 320 * 200);
  EXPECT_EQ(first[0], host::web::kPictureMessage);
  EXPECT_EQ(first[1], 0);  // graphics
  EXPECT_EQ(At16(first, 2), 320);
  EXPECT_EQ(At16(first, 4), 200);
  EXPECT_EQ(At16(first, 6), 320);
  EXPECT_EQ(At16(first, 8), 200);
  EXPECT_EQ(first[10 + 3], host::WidenDac(3));  // entry 1's red

  EXPECT_TRUE(encoder.Encode(frame, Indexed(frame)).empty()) << "nothing changed";

  // Two pixels close together go in one run; one far off in a run of its own.
  frame.pixels[10 * 320 + 5] = 7;
  frame.pixels[10 * 320 + 9] = 8;
  frame.pixels[10 * 320 + 200] = 9;
  // The runs follow the 2 bytes of type and flags and the 4 of run count. A run is row, column and
  // length in 2 bytes each, then its pixels. Columns 5 to 9 make one run of 5, bytes 6 to 16,
  // because sending the three unchanged pixels between costs less than a second 6-byte run header.
  // Column 200 takes bytes 17 to 23, which gives 24 in all.
  std::vector<uint8_t> update = encoder.Encode(frame, Indexed(frame));
  ASSERT_GE(update.size(), 6u);
  EXPECT_EQ(update[0], host::web::kUpdateMessage);
  EXPECT_EQ(update[1], 0);  // no palette, no cursor
  ASSERT_EQ(At32(update, 2), 2u);
  EXPECT_EQ(At16(update, 6), 10);   // row
  EXPECT_EQ(At16(update, 8), 5);    // first column
  EXPECT_EQ(At16(update, 10), 5);   // length
  EXPECT_EQ(update[12], 7);
  EXPECT_EQ(update[16], 8);
  EXPECT_EQ(At16(update, 17), 10);
  EXPECT_EQ(At16(update, 19), 200);
  EXPECT_EQ(At16(update, 21), 1);
  EXPECT_EQ(update[23], 9);
  EXPECT_EQ(update.size(), 24u);

  // A palette change alone: the palette, no runs.
  frame.dac[0] = 63;
  // The three pixels set above are still in the frame, but the encoder has already sent them, so
  // no run comes with the palette. The run count is still there as a zero, hence the last 4 bytes.
  // DAC level 63 widens to 255.
  update = encoder.Encode(frame, Indexed(frame));
  ASSERT_EQ(update.size(), 2 + host::web::kPaletteBytes + 4);
  EXPECT_EQ(update[1], host::web::kUpdatePaletteFlag);
  EXPECT_EQ(update[2], 255);
  EXPECT_EQ(At32(update, 2 + host::web::kPaletteBytes), 0u);

  // Another mode: a whole picture again.
  pc::Frame bigger = GraphicsFrame(640, 480);
  // Runs are positions in the picture sent before, so they cannot describe one of another size.
  EXPECT_EQ(encoder.Encode(bigger, Indexed(bigger))[0], host::web::kPictureMessage);
}

TEST(WebFrames, TheTextScreenGoesRasterisedWithItsCursorApart) {
  pc::Frame frame;
  frame.text = true;
  frame.width = pc::kTextColumns;
  frame.height = pc::kTextRows;
  frame.cells.assign(pc::kTextColumns * pc::kTextRows * 2, 0);
  for (size_t i = 1; i < frame.cells.size(); i += 2) frame.cells[i] = 0x9E;  // blink bit, yellow on blue
  frame.cursor_column = 3;
  frame.cursor_row = 2;
  host::web::PictureEncoder encoder;
  std::vector<uint8_t> first = encoder.Encode(frame, Indexed(frame));
  // A cell is 8 by 16 pixels, so 80 x 25 cells become 640 x 400. The header gives both sizes: the
  // frame's own at bytes 2 and 4, the picture's at 6 and 8.
  ASSERT_EQ(first.size(), host::web::kPictureHeaderBytes + 640 * 400);
  EXPECT_EQ(first[1], host::web::kPictureTextFlag);
  EXPECT_EQ(At16(first, 2), 80);
  EXPECT_EQ(At16(first, 4), 25);
  EXPECT_EQ(At16(first, 6), 640);
  // The background takes bits 4-6 only: blue (1), never a bright one.
  EXPECT_EQ(first[host::web::kPictureHeaderBytes], 1);
  const size_t cursor = 10 + host::web::kPaletteBytes;
  EXPECT_EQ(At16(first, cursor), 3 * 8);
  EXPECT_EQ(At16(first, cursor + 2), 2 * 16 + 13);
  EXPECT_EQ(At16(first, cursor + 4), 8);
  EXPECT_EQ(At16(first, cursor + 6), 2);
  EXPECT_EQ(first[cursor + 8], 0x0E);  // the character's colour

  // The cursor moves: only the cursor is sent.
  frame.cursor_column = 4;
  std::vector<uint8_t> update = encoder.Encode(frame, Indexed(frame));
  // With no palette in the message the cursor's block starts right at byte 2. The pixels do not
  // contain the cursor, so moving it yields no runs and the count at the end is zero.
  ASSERT_EQ(update.size(), 2 + host::web::kCursorBytes + 4);
  EXPECT_EQ(update[1], host::web::kUpdateCursorFlag);
  EXPECT_EQ(At16(update, 2), 4 * 8);
}

// The rasteriser the page gets is the one screenshots use.
TEST(WebFrames, TheIndexedPictureIsTheScreenshotsPicture) {
  std::string error;
  const host::Font* font = host::ConsoleFont(&error);
  ASSERT_NE(font, nullptr) << error;
  pc::Frame text;
  text.text = true;
  text.width = 80;
  text.height = 25;
  // The character runs through all 256 codes, and so does the attribute, since 7 is odd and i * 7
  // modulo 256 repeats only after 256 steps. The 2000 cells therefore cover every glyph and every
  // attribute, though not every pairing of them.
  for (int i = 0; i < 80 * 25; ++i) {
    text.cells.push_back(static_cast<uint8_t>(i));
    text.cells.push_back(static_cast<uint8_t>(i * 7));
  }
  pc::Frame graphics = GraphicsFrame(64, 48);
  // 64 * 48 = 3072 pixels go through the 256 colour numbers 12 times, so every palette entry is
  // used.
  for (size_t i = 0; i < graphics.pixels.size(); ++i) graphics.pixels[i] = static_cast<uint8_t>(i);
  for (const pc::Frame* frame : {&text, &graphics}) {
    host::RgbImage direct = host::FrameToImage(*frame, *font);
    host::RgbImage via = host::IndexedToImage(host::FrameToIndexed(*frame, *font));
    EXPECT_EQ(direct.width, via.width);
    EXPECT_EQ(direct.rgb, via.rgb);
  }
}

size_t Deflated(const std::vector<uint8_t>& bytes) {
  // compress2 takes the buffer's capacity in size and leaves the compressed length there.
  // compressBound is the worst case, so the call cannot fail for lack of room.
  uLongf size = compressBound(bytes.size());
  std::vector<Bytef> out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), bytes.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  return size;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class WebCursorStep : public ViewerTest {};

// A step of the zoom cursor over a rendered view sends a few marks, not the
// picture: at most 5 % of the whole picture's bytes, raw and compressed.
TEST_F(WebCursorStep, SendsAtMostAFewPercentOfThePicture) {
  // Both commands come before the first Encode, so their drawing belongs to the whole picture and
  // is not counted in the first step's update.
  app::Execute(app::cmRender);
  app::Execute(app::cmCursor);
  host::web::PictureEncoder encoder;
  pc::Frame frame = machine().video().Snapshot();
  ASSERT_FALSE(frame.text);
  std::vector<uint8_t> whole = encoder.Encode(frame, Indexed(frame));
  // Steps add up: each is encoded against the frame the one before it left, as a connected page
  // would receive them.
  for (uint8_t step : {app::cmRC, app::cmFRC, app::cmFDC, app::cmMP}) {
    app::Execute(step);
    frame = machine().video().Snapshot();
    std::vector<uint8_t> update = encoder.Encode(frame, Indexed(frame));
    // An empty update would pass the size limits below without showing anything, and reading its
    // first byte would be out of range.
    ASSERT_FALSE(update.empty()) << int(step);
    EXPECT_EQ(update[0], host::web::kUpdateMessage);
    // Multiplying by 20 keeps the 5 % test in whole numbers: against 64000 bytes, an update of
    // 3200 just passes.
    EXPECT_LE(update.size() * 20, whole.size()) << int(step) << ": " << update.size() << " of " << whole.size();
    EXPECT_LE(Deflated(update) * 20, Deflated(whole)) << int(step) << ": " << Deflated(update) << " of "
                                                      << Deflated(whole);
    RecordProperty("step" + std::to_string(step), std::to_string(update.size()) + " of " + std::to_string(whole.size()) +
                                                      " bytes, deflated " + std::to_string(Deflated(update)) + " of " +
                                                      std::to_string(Deflated(whole)));
  }
}

// ---- the keys a tab holds ----

TEST(WebKeys, ATabThatGoesLetsGoOfWhatItHolds) {
  host::web::HeldKeys held;
  std::vector<uint8_t> typed;
  auto add = [&](pc::Key key, bool down) {
    std::vector<uint8_t> b = down ? pc::MakeCodes(key) : pc::BreakCodes(key);
    typed.insert(typed.end(), b.begin(), b.end());
  };
  add(pc::Key::LeftShift, true);
  add(pc::Key::RightCtrl, true);
  add(pc::Key::A, true);
  add(pc::Key::A, false);
  // Pause's code contains the byte 0x1D, which on its own is Left Ctrl going down. Counting it as
  // such would add a release at the end for a key nobody pressed.
  add(pc::Key::Pause, true);  // a sequence of its own, no key held
  add(pc::Key::Up, true);
  add(pc::Key::Up, false);
  held.Note(typed);
  // Releases are expected in the order the keys went down. Right Ctrl must keep its E0 prefix, or
  // the release would be Left Ctrl's.
  std::vector<uint8_t> expected = pc::BreakCodes(pc::Key::LeftShift);
  std::vector<uint8_t> ctrl = pc::BreakCodes(pc::Key::RightCtrl);
  expected.insert(expected.end(), ctrl.begin(), ctrl.end());
  EXPECT_EQ(held.ReleaseAll(), expected);
  // Releasing also forgets the keys, so a second call cannot send the same releases twice.
  EXPECT_TRUE(held.ReleaseAll().empty());
}

}  // namespace

namespace {

// Joins the scan codes of several strokes in order; true presses the key and false releases it.
std::vector<uint8_t> Bytes(std::initializer_list<std::pair<pc::Key, bool>> strokes) {
  std::vector<uint8_t> out;
  for (auto [key, down] : strokes) {
    std::vector<uint8_t> b = down ? pc::MakeCodes(key) : pc::BreakCodes(key);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Shift+1 typed faster than the program takes keys stays "!".
TEST(WebKeys, AModifierGoesUpOnlyOnceTheKeyUnderItIsTaken) {
  using pc::Key;
  // Add queues bytes as they arrive, Next hands over what may go to the PC now, and Taken reports
  // that the program has taken the key. One pacer serves the whole test, so each part relies on
  // the one before leaving nothing held.
  host::web::KeyPacer pacer;
  pacer.Add(Bytes({{Key::A, true}, {Key::A, false}, {Key::Pause, true}}));
  EXPECT_EQ(pacer.Next(), Bytes({{Key::A, true}, {Key::A, false}, {Key::Pause, true}})) << "nothing to hold";
  EXPECT_FALSE(pacer.Awaiting());

  pacer.Add(Bytes({{Key::LeftShift, true}, {Key::Digit1, true}, {Key::Digit1, false}}));
  // Split mid-key, as a message may be.
  std::vector<uint8_t> rest = Bytes({{Key::LeftShift, false}, {Key::Up, true}, {Key::Up, false}});
  // Shift's release is the single byte 0xAA, so it is already queued when Next is called. Next
  // must still stop short of it: with Shift up before the program reads the key, "!" would turn
  // into "1".
  pacer.Add({rest.begin(), rest.begin() + 1});
  EXPECT_EQ(pacer.Next(), Bytes({{Key::LeftShift, true}, {Key::Digit1, true}, {Key::Digit1, false}}));
  pacer.Add({rest.begin() + 1, rest.end()});
  EXPECT_TRUE(pacer.Holding());
  EXPECT_TRUE(pacer.Next().empty()) << "Shift stays down, and what follows waits behind it";
  pacer.Taken();
  // Once the key is taken, the held release and all that queued behind it come out together, in
  // their first order and with no byte lost at the split.
  EXPECT_EQ(pacer.Next(), rest);
  EXPECT_FALSE(pacer.Holding());

  // A modifier alone, and keys up under it, hold nothing.
  pacer.Add(Bytes({{Key::RightCtrl, true}, {Key::RightCtrl, false}}));
  // With no key pressed between Ctrl's press and its release, there is nothing for the program to
  // take first, so both go at once without a call to Taken.
  EXPECT_EQ(pacer.Next(), Bytes({{Key::RightCtrl, true}, {Key::RightCtrl, false}}));
}

}  // namespace
