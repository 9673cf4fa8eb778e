// Text from outside shown on one diagnostic line.
#include "runtime/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace msgdecode {
namespace {

struct ShownCase {
  std::string text;
  std::string shown;
};

TEST(ShownText, ControlCharactersAreEscapedAndTheRestShownAsItIs) {
  const ShownCase cases[] = {
    {"listing.txt", "listing.txt"},
    {"two\nlines.txt", "two\\nlines.txt"},
    {"a\rb\tc", "a\\rb\\tc"},
    {std::string("nul\0x", 5), "nul\\x00x"},
    {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
    {"C:\\data\\x.txt", "C:\\data\\x.txt"},
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84",
     "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84"},
#if defined(_WIN32)
    // Code page text: every byte from 128 on as it is.
    {"caf\xE9 \x9B", "caf\xE9 \x9B"},
#else
    {"caf\xE9.txt", "caf\\xE9.txt"},
    // U+009B, a terminal's control sequence introducer.
    {"a\xC2\x9B"
     "b",
     "a\\xC2\\x9Bb"},
    // Overlong forms, a surrogate, past U+10FFFF, a cut sequence.
    {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},
    {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"end\xE2\x82", "end\\xE2\\x82"},
#endif
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown_text(c.text), c.shown);
  }
}

}  // namespace
}  // namespace msgdecode
