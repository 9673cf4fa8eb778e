/*
 * Passes argument lists, without the program name, to parse_explain_command and compares the
 * action, both flags and one text of each result with a table. A separate test ties the help text
 * to the usage line and to the long options. Both work on values in memory and start no program.
 */
#include "explain/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msgdecode {
namespace {

using Action = ExplainCommand::Action;

struct CommandCase {
  std::vector<std::string> arguments;
  Action action;
  // The flags are compared in error rows too: "--all" alone is a usage error for its missing
  // operand, yet all must be true.
  bool all;
  bool json;
  // The action decides which field this is compared with: error for kUsageError, listing
  // otherwise. Help and version expect an empty listing even when operands were given, as in "a",
  // "b", "--vers".
  const char* listing_or_error;
};

TEST(ParseExplainCommand, TakesOptionsAsGnuProgramsDo) {
  const CommandCase cases[] = {
      {{"listing.txt"}, Action::kExplain, false, false, "listing.txt"},
      {{"--all", "--json", "x"}, Action::kExplain, true, true, "x"},
      // Options after the operand, and prefixes of their names.
      {{"x", "--j", "--a"}, Action::kExplain, true, true, "x"},
      // "--" ends the options; "-" alone is a name.
      {{"--", "--all"}, Action::kExplain, false, false, "--all"},
      {{"-"}, Action::kExplain, false, false, "-"},
      {{"--json", "--", "-x"}, Action::kExplain, false, true, "-x"},
      // --help and --version win over the operands, the first one given.
      {{"--help"}, Action::kHelp, false, false, ""},
      {{"a", "b", "--vers"}, Action::kVersion, false, false, ""},
      {{"--version", "--help"}, Action::kVersion, false, false, ""},
      // Usage errors, the first option error before the operands.
      {{}, Action::kUsageError, false, false, "missing operand"},
      {{"--all"}, Action::kUsageError, true, false, "missing operand"},
      {{"a", "b"}, Action::kUsageError, false, false, "extra operand 'b'"},
      {{"--table", "--help"},
       Action::kUsageError,
       false,
       false,
       "unrecognized option '--table'"},
      {{"-a", "x"}, Action::kUsageError, false, false, "invalid option -- 'a'"},
      {{"--all=yes", "x"},
       Action::kUsageError,
       false,
       false,
       "option '--all' doesn't allow an argument"},
      {{"--=x", "x"},
       Action::kUsageError,
       false,
       false,
       "ambiguous option '--=x'"},
  };
  for (const CommandCase& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const ExplainCommand command = parse_explain_command(c.arguments);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.all, c.all);
    EXPECT_EQ(command.json, c.json);
    EXPECT_EQ(c.action == Action::kUsageError ? command.error : command.listing,
              c.listing_or_error);
  }
}

TEST(ParseExplainCommand, HelpBeginsWithTheUsageLine) {
  const std::string help = kExplainHelp;
  // A help text shorter than the usage line fails the comparison instead of throwing, since substr
  // cuts its length to what is there.
  EXPECT_EQ(help.substr(0, std::string(kExplainUsage).size()), kExplainUsage);
  for (const char* option : {"--all", "--json", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace msgdecode
