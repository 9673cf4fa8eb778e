// The command line of msgdecode-batch:
//
//   msgdecode-batch [OPTION]... LISTING...
//   msgdecode-batch [OPTION]... --files0-from=F
//
// Options as GNU programs take them: short ones bundled ("-qn") and given
// their value joined or as the next argument ("-j8", "-j 8"), long ones
// shortened to any prefix that names one alone ("--dir=out"), their value
// after "=" or as the next argument, in any order with the operands; "--"
// ends the options. "-" alone is an operand: the standard input.
#ifndef MSGDECODE_BATCH_COMMAND_LINE_H_
#define MSGDECODE_BATCH_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace msgdecode::batch {

// What each listing's messages are written as.
enum class Format { kTable, kCsv, kJsonLines };

// Whether the progress line is shown: on a terminal only, always, never.
enum class ProgressShown { kOnTerminal, kAlways, kNever };

struct BatchCommand {
  enum class Action { kDecode, kHelp, kVersion, kUsageError };
  Action action = Action::kDecode;
  std::vector<std::string> listings;  // the operands, in order
  std::optional<std::string> files0_from;  // --files0-from=F
  std::optional<std::string> output;       // -o TABLE
  std::optional<std::string> directory;    // -d DIR
  Format format = Format::kTable;
  std::int32_t jobs = 0;                 // -j N; 0: the usable processors
  std::optional<std::int32_t> threads;   // --threads=N per listing
  bool no_clobber = false;               // -n
  bool fail_fast = false;                // --fail-fast (-k is the default)
  bool quiet = false;                    // -q
  bool verbose = false;                  // -v
  ProgressShown progress = ProgressShown::kOnTerminal;
  // kUsageError: what is wrong, one line without its end:
  // "unrecognized option '--table'", "invalid number of jobs: 'x'".
  std::string error;
};

// Reads the arguments (argv 1 on). The first of --help, --version and an
// option error wins, in the order given; the operands are checked only
// when neither --help nor --version is given: none (and no --files0-from)
// is "missing operand", operands beside --files0-from are an error, and so
// are -o with -d.
//   {"-j", "4", "-d", "out", "a.txt", "b.txt"} -> kDecode, jobs 4,
//     directory "out", listings {"a.txt", "b.txt"}
//   {"--format=xml", "a.txt"} -> kUsageError "invalid format 'xml' (table,
//     csv or jsonl)"
BatchCommand parse_batch_command(const std::vector<std::string>& arguments);

// "Usage: msgdecode-batch [OPTION]... LISTING...\n" and the hint to --help.
extern const char kBatchUsage[];
// The text of --help, usage line first.
extern const char kBatchHelp[];

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_COMMAND_LINE_H_
