// Command-line arguments taken from a command line given as one string.
#ifndef MSGDECODE_RUNTIME_ARGUMENTS_H_
#define MSGDECODE_RUNTIME_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace msgdecode {

// The splitting rules, shared by both calls below: token 0 is the program's
// own name. Blanks and tabs separate tokens; a double quote or an apostrophe
// groups one up to the same quote (or the end of the line), with no escapes,
// and the next token may start right after the closing quote; a quote inside
// an unquoted token is an ordinary character, and so is a backslash.

// Fills buffer (exactly length characters) with argument n: a token is cut
// after `length` characters and blank-filled; a missing argument gives all
// blanks. The programs do not use it: they take file names whole on purpose
// (command_line_arguments), so that a long name never opens another file.
// clang-format off
//   take_argument("prog \"my in.txt\" out", 1, buf, 20) -> "my in.txt", 11 blanks
//   take_argument("prog 'a'\"b\"", 2, buf, 20)          -> "b", 19 blanks
//   take_argument("prog", 1, buf, 20)                   -> 20 blanks
// clang-format on
void take_argument(const char* command_line, std::int32_t n, char* buffer,
                   std::int32_t length);

// Every token of the command line from token 1 on, each whole: nothing is
// cut, and an empty pair of quotes gives an empty argument.
//   command_line_arguments("\"C:\\my tools\\md.exe\" in.txt \"\"")
//     -> {"in.txt", ""}
std::vector<std::string> command_line_arguments(const char* command_line);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_ARGUMENTS_H_
