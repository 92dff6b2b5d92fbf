// Text from files and file names as messages show it.
#include "support/printable.h"

#include <gtest/gtest.h>

#include <string>

// Well-formed UTF-8 passes through, while a named control becomes its letter escape and other bad
// bytes become lowercase \xNN, one escape per byte. A backslash in the input stays single, so the
// shown text cannot be turned back into the bytes.
TEST(Printable, EscapesControlsAndBytesThatAreNoUtf8) {
  const struct {
    const char* name;
    // A std::string rather than a pointer, so that a case can hold a NUL: the one starting with
    // \x00 gives its length, 4. Literals are split after \x9B because the hex escape would
    // otherwise take in the digit 2.
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "Inkscape 1.2 (C:\\x)", "Inkscape 1.2 (C:\\x)"},
      {"a title set by OSC", "\x1b]0;pwned\a", "\\e]0;pwned\\a"},
      {"named controls", "\b\t\n\v\f\r", "\\b\\t\\n\\v\\f\\r"},
      {"other controls and DEL", std::string("\x00\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"UTF-8 kept", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xA8",
       "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
      {"a C1 control in UTF-8 (CSI)",
       "a\xC2\x9B"
       "2Jb",
       "a\\xc2\\x9b2Jb"},
      {"the first character past C1", "\xC2\xA0", "\xC2\xA0"},
      {"a raw C1 byte",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"a stray continuation byte", "a\xFF.eps", "a\\xff.eps"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short at the end", "ab\xE2\x82", "ab\\xe2\\x82"},
      {"cut short by an escape", "\xE2\x1b[2J", "\\xe2\\e[2J"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meps::Printable(c.text), c.shown) << c.name;
  }
}
