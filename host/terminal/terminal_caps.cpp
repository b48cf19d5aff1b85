/*
 * Settles graphics protocol and colour depth independently: an explicit choice is returned as it
 * is, and only Automatic is worked out, graphics by querying libchafa, colours by matching two
 * strings.
 */
#include "host/terminal/terminal_caps.h"

#include <chafa.h>

#include <string_view>

namespace host {

TerminalGraphics ResolveGraphics(TerminalGraphics asked, char** envp) {
  if (asked != TerminalGraphics::Automatic) return asked;
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  TerminalGraphics found = TerminalGraphics::Symbols;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    found = TerminalGraphics::Kitty;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    found = TerminalGraphics::Iterm2;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    found = TerminalGraphics::Sixel;
  }
  // The detected info is a reference held here, so a return added after the detection must release
  // it too.
  chafa_term_info_unref(info);
  return found;
}

TerminalColours ResolveColours(TerminalColours asked, const char* colorterm, const char* term) {
  if (asked != TerminalColours::Automatic) return asked;
  // A string_view must not be built from a null pointer, hence the substitution.
  std::string_view depth = colorterm != nullptr ? colorterm : "";
  std::string_view name = term != nullptr ? term : "";
  // libchafa's database grants xterm 24-bit colour on the name alone; many
  // terminals that call themselves xterm-256color have only the 256.
  if (depth == "truecolor" || depth == "24bit") return TerminalColours::Truecolor;
  if (name.ends_with("-direct")) return TerminalColours::Truecolor;
  // Matches anywhere in the name, so screen-256color-bce gives Indexed256 too, unless COLORTERM
  // has already decided for truecolor.
  if (name.find("256color") != std::string_view::npos) return TerminalColours::Indexed256;
  return TerminalColours::Ansi16;
}

}  // namespace host
