// Text from outside the program (a file name, an argument) as a diagnostic
// line shows it: on one line, and readable whatever its bytes. Every
// program writes such text through shown_text, so that one error is always
// one line.
#ifndef MSGDECODE_RUNTIME_SHOWN_TEXT_H_
#define MSGDECODE_RUNTIME_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace msgdecode {

// `text` with each control character escaped: \n, \r, \t, and \xHH for the
// other bytes 0-31 and 127; on POSIX, where a name is UTF-8 bytes, also the
// controls U+0080-U+009F and every byte outside a valid UTF-8 sequence (on
// Windows a name's code-page bytes from 128 on are shown as they are). All
// else, a backslash included, is shown as it is.
//   shown_text("two\nlines.txt")  -> "two\\nlines.txt"
//   shown_text("caf\xE9.txt")      -> "caf\\xE9.txt" (POSIX)
//   shown_text("caf\xC3\xA9.txt")  -> the same bytes (valid UTF-8)
std::string shown_text(std::string_view text);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_SHOWN_TEXT_H_
