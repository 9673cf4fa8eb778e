// The command line of msgdecode-explain:
//
//   msgdecode-explain [--all] [--json] LISTING
//   msgdecode-explain --help | --version
//
// Long options as GNU programs take them: in any order before or after the
// operand, each may be shortened to any prefix ("--j" for "--json"), and
// "--" ends the options, so that a listing named "--all" can be given.
#ifndef MSGDECODE_EXPLAIN_COMMAND_LINE_H_
#define MSGDECODE_EXPLAIN_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace msgdecode {

struct ExplainCommand {
  enum class Action { kExplain, kHelp, kVersion, kUsageError };
  Action action = Action::kExplain;
  bool all = false;   // --all: list the decoded messages too
  bool json = false;  // --json: JSON Lines in place of text
  std::string listing;
  // kUsageError: what is wrong, one line without its end:
  // "unrecognized option '--table'", "missing operand".
  std::string error;
};

// Reads the arguments (argv 1 on). The first of --help, --version and an
// option error wins, in the order given; a wrong number of operands is an
// error only when neither --help nor --version is given.
//   {"--json", "listing.txt"} -> kExplain, json, listing "listing.txt"
//   {"--tab", "x"}            -> kUsageError "unrecognized option '--tab'"
//   {"a", "b"}                -> kUsageError "extra operand 'b'"
ExplainCommand parse_explain_command(const std::vector<std::string>& arguments);

// "Usage: msgdecode-explain [--all] [--json] LISTING\n"
extern const char kExplainUsage[];
// The text of --help, usage line first.
extern const char kExplainHelp[];

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_COMMAND_LINE_H_
