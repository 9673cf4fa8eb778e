/*
 * Turns the arguments of msgdecode-batch into a BatchCommand, printing nothing and opening no
 * file. parse_batch_command sorts each argument into operand, long option or bundle of short ones;
 * take_long and take_short find its row in kOptions and hand the option to apply, which sets the
 * field. They share one Cursor with the loop, so a value taken from the next argument is not read
 * again as an operand. A false from take_long or take_short ends the parse at once, and the
 * command's action tells whether help, version or an error did it.
 */
#include "batch/command_line.h"

#include <utility>

#include "runtime/long_options.h"

namespace msgdecode::batch {
namespace {

enum class Option {
  kOutput, kDirectory, kFormat, kJobs, kThreads, kFiles0From, kNoClobber,
  kKeepGoing, kFailFast, kQuiet, kVerbose, kProgress, kNoProgress, kHelp,
  kVersion
};

struct OptionName {
  const char* name;
  char letter;  // 0: long only
  bool takes_value;
  Option option;
};

// Names stand without their dashes, which the messages put back. A new long name can make a prefix
// ambiguous that named one option before, as "--no" fits both "no-clobber" and "no-progress".
constexpr OptionName kOptions[] = {
    {"output", 'o', true, Option::kOutput},
    {"directory", 'd', true, Option::kDirectory},
    {"format", 'f', true, Option::kFormat},
    {"jobs", 'j', true, Option::kJobs},
    {"threads", 0, true, Option::kThreads},
    {"files0-from", 0, true, Option::kFiles0From},
    {"no-clobber", 'n', false, Option::kNoClobber},
    {"keep-going", 'k', false, Option::kKeepGoing},
    {"fail-fast", 0, false, Option::kFailFast},
    {"quiet", 'q', false, Option::kQuiet},
    {"silent", 0, false, Option::kQuiet},
    {"verbose", 'v', false, Option::kVerbose},
    {"progress", 0, false, Option::kProgress},
    {"no-progress", 0, false, Option::kNoProgress},
    {"help", 0, false, Option::kHelp},
    {"version", 0, false, Option::kVersion},
};

// Sets command->error and gives false.
bool usage_error(BatchCommand* command, std::string error) {
  command->action = BatchCommand::Action::kUsageError;
  command->error = std::move(error);
  return false;
}

// A count of 1 to `most` in decimal digits, or nothing.
std::optional<std::int32_t> count_of(const std::string& text,
                                     std::int32_t most) {
  // Nine digits reach at most 999,999,999, which an int32 holds, so the sum below cannot overflow.
  // Leading zeros count as digits: "004" is 4, but ten digits are refused whatever their value.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Zero is refused, so jobs == 0 can only mean that no -j was given.
  if (value < 1 || value > most) return std::nullopt;
  return value;
}

bool take_format(const std::string& value, BatchCommand* command) {
  if (value == "table") {
    command->format = Format::kTable;
  } else if (value == "csv") {
    command->format = Format::kCsv;
  } else if (value == "jsonl") {
    command->format = Format::kJsonLines;
  } else {
    return usage_error(command, "invalid format '" + value +
                                    "' (table, csv or jsonl)");
  }
  return true;
}

// *out is written only when the count is good, so a refused value leaves the field as it was.
bool take_count(const std::string& value, const char* what, std::int32_t most,
                BatchCommand* command, std::int32_t* out) {
  const std::optional<std::int32_t> count = count_of(value, most);
  if (!count) {
    return usage_error(command, std::string("invalid number of ") + what +
                                    ": '" + value + "'");
  }
  *out = *count;
  return true;
}

// Applies one option (its value when it takes one): false when the command
// line is done with (an error, --help or --version).
bool apply(Option option, const std::string& value, BatchCommand* command) {
  switch (option) {
    case Option::kOutput: command->output = value; return true;
    case Option::kDirectory: command->directory = value; return true;
    case Option::kFormat: return take_format(value, command);
    case Option::kJobs:
      return take_count(value, "jobs", 1024, command, &command->jobs);
    case Option::kThreads: {
      // take_count needs a plain integer to write to; the optional is filled only after it
      // succeeds.
      std::int32_t threads = 0;
      if (!take_count(value, "threads", 64, command, &threads)) return false;
      command->threads = threads;
      return true;
    }
    case Option::kFiles0From: command->files0_from = value; return true;
    case Option::kNoClobber: command->no_clobber = true; return true;
    // The last of -k and --fail-fast wins, since both write the same field.
    case Option::kKeepGoing: command->fail_fast = false; return true;
    case Option::kFailFast: command->fail_fast = true; return true;
    case Option::kQuiet: command->quiet = true; return true;
    case Option::kVerbose: command->verbose = true; return true;
    case Option::kProgress:
      command->progress = ProgressShown::kAlways;
      return true;
    case Option::kNoProgress:
      command->progress = ProgressShown::kNever;
      return true;
    // False here is no error: it stops the parse, so that a bad option further on is not looked
    // at.
    case Option::kHelp:
      command->action = BatchCommand::Action::kHelp;
      return false;
    case Option::kVersion:
      command->action = BatchCommand::Action::kVersion;
      return false;
  }
  return true;
}

// The option a long name (or a prefix of one) names, or nullptr with the
// error set.
const OptionName* long_option(const std::string& argument,
                              BatchCommand* command) {
  bool ambiguous = false;
  const OptionName* match = find_long_option(argument, kOptions, &ambiguous);
  if (match == nullptr) {
    usage_error(command, (ambiguous ? "ambiguous option '"
                                    : "unrecognized option '") +
                             argument + "'");
  }
  return match;
}

// The arguments being read, one at a time.
struct Cursor {
  // Held by reference, so the vector must outlive the cursor.
  const std::vector<std::string>& arguments;
  // The next argument not yet read: already past the option being handled.
  std::size_t at = 0;
};

bool take_long(const std::string& argument, Cursor* cursor,
               BatchCommand* command) {
  const OptionName* option = long_option(argument, command);
  if (option == nullptr) return false;
  // The first "=" splits name from value, so "--output=a=b" gives "a=b", and "--output=" an empty
  // value, not a missing one.
  const std::size_t equals = argument.find('=');
  if (!option->takes_value) {
    if (equals != std::string::npos) {
      return usage_error(command, std::string("option '--") + option->name +
                                      "' doesn't allow an argument");
    }
    return apply(option->option, "", command);
  }
  if (equals != std::string::npos) {
    return apply(option->option, argument.substr(equals + 1), command);
  }
  // The next argument is taken whatever it looks like: "--output --quiet" names a table "--quiet".
  if (cursor->at >= cursor->arguments.size()) {
    return usage_error(command, std::string("option '--") + option->name +
                                    "' requires an argument");
  }
  return apply(option->option, cursor->arguments[cursor->at++], command);
}

// "-qvj4", "-o", "out.table": the letters one by one, a value joined to its
// letter or in the next argument.
bool take_short(const std::string& argument, Cursor* cursor,
                BatchCommand* command) {
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const OptionName* option = nullptr;
    for (const OptionName& known : kOptions) {
      // Long-only rows have letter 0; without the first test a NUL in the argument would match
      // them.
      if (known.letter != 0 && known.letter == argument[i]) option = &known;
    }
    if (option == nullptr) {
      return usage_error(command,
                         std::string("invalid option -- '") + argument[i] + "'");
    }
    if (!option->takes_value) {
      if (!apply(option->option, "", command)) return false;
      continue;
    }
    // In "-qvj4" the letter j is at index 3, so the value is substr(4), "4". An "=" is not taken
    // off: "-o=x" gives "=x".
    if (i + 1 < argument.size()) {
      return apply(option->option, argument.substr(i + 1), command);
    }
    if (cursor->at >= cursor->arguments.size()) {
      return usage_error(command, std::string("option requires an argument "
                                              "-- '") +
                                      argument[i] + "'");
    }
    return apply(option->option, cursor->arguments[cursor->at++], command);
  }
  return true;
}

void check_operands(BatchCommand* command) {
  // The tests go by presence, not content: "--output=" still counts as given. Only the first
  // failure is reported.
  if (command->output && command->directory) {
    usage_error(command, "--output and --directory cannot be given together");
  } else if (command->files0_from && !command->listings.empty()) {
    usage_error(command, "extra operand '" + command->listings[0] +
                             "'\nfile operands cannot be combined with "
                             "--files0-from");
  } else if (!command->files0_from && command->listings.empty()) {
    usage_error(command, "missing operand");
  }
}

}  // namespace

const char kBatchUsage[] =
    "Usage: msgdecode-batch [OPTION]... LISTING...\n"
    "Try 'msgdecode-batch --help' for more information.\n";

BatchCommand parse_batch_command(const std::vector<std::string>& arguments) {
  BatchCommand command;
  Cursor cursor{arguments};
  bool options_ended = false;
  while (cursor.at < arguments.size()) {
    const std::string& argument = arguments[cursor.at++];
    // An empty argument becomes a listing here as well; make_jobs refuses an empty name later.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      command.listings.push_back(argument);  // "-" alone is a listing too
    } else if (argument == "--") {
      // Tested before the "--" prefix below, which would take it for a long option with no name. A
      // second "--" is an operand, as options_ended is then set.
      options_ended = true;
    } else if (argument[1] == '-') {
      if (!take_long(argument, &cursor, &command)) return command;
    } else if (!take_short(argument, &cursor, &command)) {
      return command;
    }
  }
  check_operands(&command);
  return command;
}

}  // namespace msgdecode::batch
