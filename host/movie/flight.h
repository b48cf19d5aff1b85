// A zoom flight: the views of a video's frames, from one view of the set to
// another, and the text the host types into the program's prompts for each.
//
// Nothing here touches the PC: the flight is plain arithmetic on the host's
// long double (the C library's exp, log and shortest decimal text), so it is
// tested on its own and the pilot (host/script/pilot.h) only types what it
// gives; the program reads that text into its own 80-bit type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::movie {

// A view as the prompts take it: the centre and the radius (half the height).
struct View {
  long double x = 0.0L;
  long double y = 0.0L;
  long double radius = 0.0L;
  friend bool operator==(const View&, const View&) = default;
};

// The program's start view: centre (-0.5, 0), magnification 0.5.
inline constexpr View kStartView{-0.5L, 0.0L, 2.0L};

// A decimal number as a prompt reads it: sign, digits, point, exponent; false
// for anything else and for a value beyond the 80-bit range.
bool ParseNumber(std::string_view text, long double* value);

// "CX CY R", blank-separated decimal numbers as the prompts read them. False,
// with the reason, for anything else.
bool ParseView(std::string_view text, View* view, std::string* why);

// The shortest decimal text that the prompts read back as exactly `value`
// (no '+', which would need Shift): "-0.5", "2", "1e-05".
std::string TypedNumber(long double value);
// "CX CY R" as TypedNumber writes them: the view named in a message.
std::string ViewText(const View& view);

// The progress through the flight at time t (0 to 1): 0 at the start, 1 at
// the end, exactly; see flight.cpp for the curve.
long double Ease(long double t);

// The view at progress s (0 to 1) of the flight from `from` to `to`: the
// start view at 0 and the target view at 1, exactly.
View ViewAt(const View& from, const View& to, long double s);

// The views of `frames` frames (at least 2) evenly spaced in time.
std::vector<View> FlightViews(const View& from, const View& to, int frames);

// A display mode a flight can be made at: the resolution menu's entry.
struct MovieSize {
  int width = 0;
  int height = 0;
  int menu_entry = 0;  // the number typed into the resolution menu
};
// The modes the resolution menu offers, smallest first.
const std::vector<MovieSize>& MovieSizes();
// "640x480" (also "640X480"); nullptr for a size the menu does not offer.
const MovieSize* FindMovieSize(std::string_view text);
inline constexpr int kDefaultMovieWidth = 640;
inline constexpr int kDefaultMovieHeight = 480;

// Whether the prompts take the view: a centre within 2^8000 of zero and a
// radius from the smallest normal 80-bit number to 2^8000. A flight's radii
// must also be positive (its path is exponential). False with the reason.
bool PromptsTake(const View& view, std::string* why);

// Whether the program's 80-bit pixel grid still shows the view at the size:
// false, with the reason and the smallest radius that would do, when its
// pixels are finer than the coordinates can follow (see flight.cpp).
bool WithinPrecision(const View& view, const MovieSize& size, std::string* why);

}  // namespace host::movie
