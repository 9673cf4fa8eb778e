/*
 * Turns the argument list into an ExplainCommand without printing or exiting: help, version and
 * usage errors come back as the command's action, with the error text beside it. One pass from
 * left to right sets operands aside and hands long options to a helper, whose false ends the parse
 * at once, so the first error, --help or --version decides whatever follows it. Operands are
 * counted only after the whole pass, so options may stand before or after the listing's name.
 */
#include "explain/command_line.h"

#include <utility>

#include "runtime/long_options.h"

namespace msgdecode {
namespace {

enum class Option { kAll, kJson, kHelp, kVersion };

struct OptionName {
  const char* name;
  Option option;
};

// A new option needs a row here, an enumerator, a case in take_long_option and its lines in the
// help text, which is kept by hand.
constexpr OptionName kOptions[] = {
    {"all", Option::kAll},
    {"json", Option::kJson},
    {"help", Option::kHelp},
    {"version", Option::kVersion},
};

// Sets command->error and gives false.
bool usage_error(ExplainCommand* command, std::string error) {
  command->action = ExplainCommand::Action::kUsageError;
  command->error = std::move(error);
  return false;
}

// One argument that begins with "--" and is longer: gives false when the
// command line is done with (an error, --help or --version).
bool take_long_option(const std::string& argument, ExplainCommand* command) {
  bool ambiguous = false;
  const OptionName* match = find_long_option(argument, kOptions, &ambiguous);
  if (match == nullptr) {
    return usage_error(command, (ambiguous ? "ambiguous option '"
                                           : "unrecognized option '") +
                                    argument + "'");
  }
  // Tested after the lookup, so an unknown name with a value is reported as unrecognized. The
  // message takes the name from the table, not the argument as typed.
  if (argument.find('=') != std::string::npos) {
    return usage_error(command, std::string("option '--") + match->name +
                                    "' doesn't allow an argument");
  }
  switch (match->option) {
    case Option::kAll:
      command->all = true;
      return true;
    case Option::kJson:
      command->json = true;
      return true;
    case Option::kHelp:
      command->action = ExplainCommand::Action::kHelp;
      return false;
    case Option::kVersion:
      command->action = ExplainCommand::Action::kVersion;
      return false;
  }
  return true;
}

}  // namespace

const char kExplainUsage[] =
    "Usage: msgdecode-explain [--all] [--json] LISTING\n";

// The first line repeats kExplainUsage, so the two must change together.
const char kExplainHelp[] =
    "Usage: msgdecode-explain [--all] [--json] LISTING\n"
    "Tell why header lines of LISTING give no decoded message.\n"
    "\n"
    "LISTING is read exactly as msgdecode reads it. For every line with the\n"
    "header tag \"01463 \" in columns 1-6 that does not start a decoded\n"
    "message, the report gives the line number and the reason, naming the\n"
    "line and columns that decided it. Where msgdecode would stop with a\n"
    "diagnostic, the report gives the place and the diagnostic, and ends.\n"
    "A summary comes last. Nothing is written but the report: no table, and\n"
    "no file is created or changed.\n"
    "\n"
    "      --all      also list every decoded message: its first line,\n"
    "                 header identifier, date and time\n"
    "      --json     write the report as JSON Lines, one object a line\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "TABSIZE sets the tab width of the listing's lines, as for msgdecode.\n"
    "Exit status: 0 when the report is complete, whatever it says; 1 when\n"
    "the listing cannot be read; 2 for a usage error.\n"
    "See msgdecode-explain(1) for the reasons and the JSON fields.\n";

ExplainCommand parse_explain_command(
    const std::vector<std::string>& arguments) {
  ExplainCommand command;
  // Pointers into `arguments`, which outlives them and is not changed here.
  std::vector<const std::string*> operands;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    // The size test comes first: it makes an empty argument an operand and ensures that
    // argument[1] exists in the branches below.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(&argument);  // "-" alone is a file name too
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument[1] == '-') {
      if (!take_long_option(argument, &command)) return command;
    } else {
      // Only the first character after the dash is named: -xyz gives "invalid option -- 'x'".
      usage_error(&command,
                  std::string("invalid option -- '") + argument[1] + "'");
      return command;
    }
  }
  if (operands.empty()) {
    usage_error(&command, "missing operand");
  } else if (operands.size() > 1) {
    // Names the first surplus operand: for a b c, that is b.
    usage_error(&command, "extra operand '" + *operands[1] + "'");
  } else {
    command.listing = *operands[0];
  }
  return command;
}

}  // namespace msgdecode
