#include "runtime/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msgdecode {
namespace {

std::string argument(const char* command_line, int n, int length = 20) {
  std::string buffer(static_cast<std::size_t>(length), '#');
  take_argument(command_line, n, buffer.data(), length);
  return buffer;
}

std::string padded(const std::string& text, std::size_t length = 20) {
  return text + std::string(length - text.size(), ' ');
}

struct TokenCase {
  const char* command_line;
  int n;
  std::string expected;  // before blank fill to 20
};

// Shared by both ways of taking arguments: take_argument and the whole-token
// split must find the same tokens.
const TokenCase kTokenCases[] = {
    {"msgdecode in.txt out.txt", 0, "msgdecode"},
    {"msgdecode in.txt out.txt", 1, "in.txt"},
    {"msgdecode in.txt out.txt", 2, "out.txt"},
    {"msgdecode in.txt out.txt extra", 2, "out.txt"},
    // Tabs and runs of blanks separate like one blank.
    {"msgdecode \t  in.txt\t\tout.txt  ", 1, "in.txt"},
    {"msgdecode \t  in.txt\t\tout.txt  ", 2, "out.txt"},
    // A quoted program path with blanks is token 0 as a whole.
    {"\"C:\\Program Files\\md.exe\" a b", 0, "C:\\Program Files\\md."},
    {"\"C:\\Program Files\\md.exe\" a b", 1, "a"},
    // Quotes group, and keep inner blanks; apostrophes do the same.
    {"md \"my input.txt\" out", 1, "my input.txt"},
    {"md 'my input.txt' out", 1, "my input.txt"},
    {"md 'in.txt' \"out.txt\"", 2, "out.txt"},
    // The other quote character inside a quoted token is ordinary.
    {"md \"it's\" x", 1, "it's"},
    {"md 'say \"hi\"' x", 1, "say \"hi\""},
    // A closing quote ends the token with no separator required.
    {"md \"in.txt\"out.txt", 1, "in.txt"},
    {"md \"in.txt\"out.txt", 2, "out.txt"},
    // Quotes inside unquoted tokens group nothing.
    {"md in\"x y\"", 1, "in\"x"},
    {"md in\"x y\"", 2, "y\""},
    // An unterminated quote runs to the end of the command line.
    {"md \"in.txt out.txt", 1, "in.txt out.txt"},
    {"md \"in.txt out.txt", 2, ""},
    // An empty pair of quotes is a present but empty argument.
    {"md \"\" out.txt", 1, ""},
    {"md \"\" out.txt", 2, "out.txt"},
    // Blanks inside quotes stay in the buffer (trimmed when connecting).
    {"md \"  in.txt  \" o", 1, "  in.txt  "},
    // Backslashes are ordinary; there are no escapes.
    {"md data\\in.txt \"a\\\"b", 1, "data\\in.txt"},
    {"md data\\in.txt \"a\\\"b", 2, "a\\"},
    // Missing arguments are all blanks.
    {"md", 1, ""},
    {"md in", 2, ""},
    {"", 0, ""},
    {"   ", 0, ""},
};

TEST(TakeArgument, SplitsByTheCommandLineRules) {
  for (const TokenCase& c : kTokenCases) {
    EXPECT_EQ(argument(c.command_line, c.n), padded(c.expected))
        << c.command_line << " #" << c.n;
  }
}

TEST(TakeArgument, CutsAfterTheBufferLength) {
  EXPECT_EQ(argument("md abcdefghijklmnopqrstuvwxy z", 1),
            "abcdefghijklmnopqrst");
  // The rest of a long token is passed over, not taken as the next one.
  EXPECT_EQ(argument("md abcdefghijklmnopqrstuvwxy z", 2), padded("z"));
  EXPECT_EQ(argument("md abcdef", 1, 3), "abc");
  EXPECT_EQ(argument("md \"ab cdef\" g", 1, 4), "ab c");
  EXPECT_EQ(argument("md \"ab cdef\" g", 2, 4), "g   ");
}

TEST(CommandLineArguments, FindsTheSameTokensWhole) {
  for (const TokenCase& c : kTokenCases) {
    if (c.n == 0) continue;
    const std::vector<std::string> arguments =
        command_line_arguments(c.command_line);
    const auto index = static_cast<std::size_t>(c.n - 1);
    // A missing argument is one the split does not give; take_argument
    // fills its buffer with blanks, as it does for an empty token.
    if (index < arguments.size()) {
      EXPECT_EQ(padded(arguments[index]), padded(c.expected))
          << c.command_line << " #" << c.n;
    } else {
      EXPECT_EQ(c.expected, "") << c.command_line << " #" << c.n;
    }
  }
}

TEST(CommandLineArguments, SkipsTheProgramNameAndCutsNothing) {
  using Arguments = std::vector<std::string>;
  // Token 0 is the program as the system starts it: a quoted absolute path
  // with blanks is passed over whole.
  EXPECT_EQ(
      command_line_arguments(
          "\"C:\\Program Files\\msgdecode\\msgdecode.exe\" in.txt out.txt"),
      (Arguments{"in.txt", "out.txt"}));
  EXPECT_EQ(command_line_arguments("md a_name_of_twenty_five.txt \"\" x"),
            (Arguments{"a_name_of_twenty_five.txt", "", "x"}));
  EXPECT_EQ(command_line_arguments("md \"my input.txt\"'out put'"),
            (Arguments{"my input.txt", "out put"}));
  EXPECT_EQ(command_line_arguments("md"), Arguments{});
  EXPECT_EQ(command_line_arguments(" \t "), Arguments{});
}

}  // namespace
}  // namespace msgdecode
