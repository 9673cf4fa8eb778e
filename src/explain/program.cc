#include "explain/program.h"

#include <cstring>
#include <new>
#include <string_view>

#include "explain/command_line.h"
#include "explain/listing_explanation.h"
#include "explain/progress.h"
#include "explain/report.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "runtime/shown_text.h"

namespace msgdecode {
namespace {

constexpr char kProgramName[] = "msgdecode-explain";

// "msgdecode-explain: TEXT" and a line feed, with the names and arguments
// in TEXT shown on that one line whatever their bytes.
void write_error(const ExplainStreams& streams, std::string_view text) {
  std::string line = kProgramName;
  line += ": ";
  line += shown_text(text);
  line += '\n';
  streams.err(line.data(), line.size());
}

// "msgdecode-explain: listing.txt: Access Denied."
int cannot_read(const ExplainStreams& streams, const std::string& name,
                std::string_view reason) {
  write_error(streams, name + ": " + std::string(reason));
  return 1;
}

// The status of output that could not be written.
constexpr int kCannotWrite = 3;
// The status of the program's own memory running out.
constexpr int kNoMemory = 4;
// The status of a reading stopped from outside is this plus the cause.
constexpr int kStopped = 128;

// The status after `what` (the report, the help text) was written to the
// report's stream with `failure` (0 when it was written): 0; or 3, quietly
// when the reader of a pipe has gone (nobody is left to read the rest, as
// with "| head"), with "msgdecode-explain: cannot write the report: There is
// not enough space on the disk." otherwise.
int written(const ExplainStreams& streams, const char* what,
            std::int32_t failure) {
  if (failure == 0) return 0;
  if (!reader_has_gone(failure)) {
    write_error(streams, std::string("cannot write ") + what + ": " +
                             failure_message(failure));
  }
  return kCannotWrite;
}

// Writes the whole of `text` to the report's stream, giving the status.
int write_whole(const ExplainStreams& streams, const char* what,
                std::string_view text) {
  ReportOutput out(streams.out, streams.out_context);
  out.append(text);
  out.flush();
  return written(streams, what, out.failure());
}

// The report's stream, with the progress line shown on the terminal.
struct ReportedStreams {
  const ExplainStreams* streams;
  Progress* progress;
};

std::int32_t write_report(void* context, const char* bytes,
                          std::size_t length) {
  const auto* reported = static_cast<const ReportedStreams*>(context);
  const bool shown = reported->progress->hide();
  const std::int32_t failure =
      reported->streams->out(reported->streams->out_context, bytes, length);
  if (shown) reported->progress->show_again();
  return failure;
}

}  // namespace

ExplainStreams standard_streams() {
  ExplainStreams streams;
  streams.out = [](void*, const char* bytes, std::size_t length) {
    return write_standard_output(bytes, length);
  };
  streams.err = write_standard_error;
  streams.err_is_terminal = standard_error_is_terminal();
  return streams;
}

namespace {

// "msgdecode-explain: Buffer allocation failed", written without asking for
// memory.
int no_memory(const ExplainStreams& streams) {
  const char* pieces[] = {kProgramName, ": ",
                          failure_message(kBufferAllocationFailed), "\n"};
  for (const char* piece : pieces) streams.err(piece, std::strlen(piece));
  return kNoMemory;
}

int explain(const std::vector<std::string>& arguments,
            const ExplainStreams& streams);

}  // namespace

int run_msgdecode_explain(const std::vector<std::string>& arguments,
                          const ExplainStreams& streams) {
  try {
    return explain(arguments, streams);
  } catch (const std::bad_alloc&) {
    return no_memory(streams);
  }
}

int run_msgdecode_explain(int argc, char** argv,
                          const ExplainStreams& streams) {
  try {
    ProgramArguments taken;
    if (!taken.take(argc, argv)) return no_memory(streams);
    std::vector<std::string> arguments;
    for (std::int32_t i = 0; i < taken.count(); ++i) {
      arguments.emplace_back(taken.text(i),
                             static_cast<std::size_t>(taken.length(i)));
    }
    return run_msgdecode_explain(arguments, streams);
  } catch (const std::bad_alloc&) {
    return no_memory(streams);
  }
}

namespace {

// The status when the listing could not be connected: stopped from
// outside while it waited, no memory, or cannot be read.
int not_opened(const ExplainStreams& streams, const std::string& name,
               const ListingExplanation& explanation) {
  if (explanation.stop().stopped_by != 0) {
    return kStopped + explanation.stop().stopped_by;
  }
  if (explanation.memory_ran_out()) return no_memory(streams);
  return cannot_read(streams, name, explanation.stop().message);
}

// The report on the listing of `command`, and the program's status.
int explain_listing(const ExplainCommand& command,
                    const ExplainStreams& streams) {
  // The listing is connected as msgdecode connects it, except that a
  // missing one is not created.
  const std::string& name = command.listing;
  ListingExplanation explanation;
  explanation.set_stop_check(streams.stop, streams.stop_context,
                             InterruptWake::kSignal);
  explanation.look_for_compression();
  if (!explanation.open(name.data(), static_cast<std::int32_t>(name.size()),
                        -1)) {
    return not_opened(streams, name, explanation);
  }

  Progress progress(explanation.listing_size(), streams.err,
                    ProgressLine::steady_milliseconds);
  // Report lines may go to the terminal that shows the progress line: it
  // is cleared for them and written again after them.
  ReportedStreams reported{&streams, &progress};
  ReportOutput out(write_report, &reported);
  ReportWriter writer(command.json ? ReportForm::kJsonLines : ReportForm::kText,
                      &out);
  explanation.start(&writer, command.all,
                    streams.err_is_terminal ? &progress : nullptr);
  // A compressed listing reads as bytes that hold no block: the report
  // says why first.
  if (explanation.compression_at_start() != CompressionKind::kNone) {
    writer.compressed(explanation.compression_at_start());
  }
  explanation.read_to_end();
  progress.finish();

  // Stopped from outside: the report's whole lines up to there are written.
  if (explanation.state() == ExplanationState::kCancelled) {
    out.flush();
    return kStopped + explanation.stop().stopped_by;
  }

  // A system failure while the listing was read: it cannot be read (what
  // was reported up to there stays reported).
  if (explanation.state() == ExplanationState::kCannotBeRead) {
    out.flush();
    if (explanation.memory_ran_out()) return no_memory(streams);
    return cannot_read(streams, name, explanation.stop().message);
  }
  if (out.failure() == 0) writer.summary(explanation.summary());
  out.flush();
  return written(streams, "the report", out.failure());
}

int explain(const std::vector<std::string>& arguments,
            const ExplainStreams& streams) {
  const ExplainCommand command = parse_explain_command(arguments);
  switch (command.action) {
    case ExplainCommand::Action::kHelp:
      return write_whole(streams, "the help text", kExplainHelp);
    case ExplainCommand::Action::kVersion:
      return write_whole(streams, "the version",
                         "msgdecode-explain (msgdecode) " MSGDECODE_VERSION
                         "\n");
    case ExplainCommand::Action::kUsageError: {
      write_error(streams, command.error);
      streams.err(kExplainUsage, std::strlen(kExplainUsage));
      return 2;
    }
    case ExplainCommand::Action::kExplain:
      break;
  }
  return explain_listing(command, streams);
}

}  // namespace

}  // namespace msgdecode
