// Text from outside the program (a file name, an argument) as a diagnostic
// line shows it: on one line, and readable whatever its bytes. Every
// program writes such text through shown_text, so that one error is always
// one line.
#ifndef MSGDECODE_RUNTIME_SHOWN_TEXT_H_
#define MSGDECODE_RUNTIME_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace msgdecode {

// `text` with each control character shown as an escape: \n, \r and \t
// for those three, \xHH for the other bytes 0-31 and 127. On POSIX, where
// a name is bytes shown as UTF-8, the control characters U+0080-U+009F
// (\xC2\x80 ...) and every byte that is not part of a valid UTF-8 sequence
// are shown as \xHH too; on Windows a name is text of the process's code
// page, whose bytes from 128 on the console shows as they are. Everything
// else, a backslash included, is shown as it is.
//   shown_text("two\nlines.txt") -> "two\\nlines.txt"
//   shown_text("caf\xE9.txt")     -> "caf\\xE9.txt" (POSIX)
//   shown_text("café.txt")        -> "café.txt"
std::string shown_text(std::string_view text);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_SHOWN_TEXT_H_
