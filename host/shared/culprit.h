// How a refusal names what it refuses, so that any byte string shows as one
// readable line: valid UTF-8 shows as its characters; control characters
// (C0, DEL, C1), invalid bytes and the backslash are escaped byte by byte as
// \xHH (the backslash as \\); a name of more than kCulpritMaxShown characters
// is cut there and ends in an ellipsis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr size_t kCulpritMaxShown = 60;

std::string Culprit(std::string_view text);
// The same in single quotes.
inline std::string QuotedCulprit(std::string_view text) { return "'" + Culprit(text) + "'"; }

// Bytes of the UTF-8 character at text[at]: 1 to 4, or 1 for an invalid byte.
size_t Utf8CharBytes(std::string_view text, size_t at);

// Text without a leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace host
