// Command-line arguments taken into fixed-length, blank-filled texts.
#ifndef MSGDECODE_RUNTIME_ARGUMENTS_H_
#define MSGDECODE_RUNTIME_ARGUMENTS_H_

#include <cstdint>

namespace msgdecode {

// Fills buffer (exactly length characters) with argument n of a command line
// given as one string, token 0 being the program's own name. Blanks and tabs
// separate tokens; a double quote or an apostrophe groups one up to the same
// quote (or the end of the line), with no escapes; a token is cut after
// `length` characters and blank-filled; a missing argument gives all blanks.
//   take_argument("prog \"my in.txt\" out", 1, buf, 20) -> "my in.txt" + 11
//   blanks take_argument("prog 'a'\"b\"", 2, buf, 20)           -> "b" + 19
//   blanks take_argument("prog", 1, buf, 20)                    -> 20 blanks
void take_argument(const char* command_line, std::int32_t n, char* buffer,
                   std::int32_t length);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_ARGUMENTS_H_
