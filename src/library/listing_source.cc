#include "library/listing_source.h"

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/driver.h"
#include "decoder/message_record.h"
#include "decoder/parallel_decode.h"
#include "decoder/sensor_word.h"
#include "explain/listing_explanation.h"
#include "explain/report.h"
#include "explain/report_output.h"
#include "runtime/connections.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "runtime/run.h"
#include "textio/text_stream.h"

namespace msgdecode::library {
namespace {

static_assert(kSourceDateFields == kDateFields);
static_assert(kSourceValues == kSensorWords);
static_assert(kSourceLineLength == kDecodedLineLength);

constexpr std::int32_t kListingUnit = 1;
constexpr SystemCode kAccessDenied = 5;

void keep_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// The caller's cancel as a run's stop check: 1 when it asks to stop.
std::int32_t cancel_asked(void* cancel) {
  return (*static_cast<const std::function<bool()>*>(cancel))() ? 1 : 0;
}

// A run whose diagnostic goes to *diagnostic, with the tab width given (or
// the program's rule) and the threads asked for, creating no missing file,
// opening every name exactly as the caller gave it (dropping blanks is the
// command line's rule, and a caller's " data.txt" is not "data.txt"), and
// stopped by options.cancel when it has one (which must outlive the run).
// The caller may be on any thread, so a wait asks the cancel every slice.
void prepare_run(Run& run, std::string* diagnostic,
                 const SourceOptions& options) {
  run.diagnostics = keep_diagnostic;
  run.diagnostics_context = diagnostic;
  run.create_missing_files = false;
  run.names_as_given = true;
  if (options.tab_width >= 0) run.tab_width = options.tab_width;
  run.threads = options.threads;
  run.parallel_test = {options.test_chunk_bytes, options.test_threads};
  if (options.cancel) {
    run.stop_check = cancel_asked;
    run.stop_context = const_cast<std::function<bool()>*>(&options.cancel);
    run.stop_wake = InterruptWake::kPolled;
  }
}

// The same stop for an explanation.
void prepare_explanation(ListingExplanation& explanation,
                         const SourceOptions& options) {
  if (!options.cancel) return;
  explanation.set_stop_check(
      cancel_asked, const_cast<std::function<bool()>*>(&options.cancel),
      InterruptWake::kPolled);
}

// What the end of a run by `ended` says, with the diagnostic the run wrote.
// `names` are the names connected as units 1 and 2.
void keep_failure(const RunEnded& ended, const std::string& diagnostic,
                  const std::string* names, int name_count,
                  SourceFailure* failure) {
  failure->diagnostic = diagnostic;
  failure->code = ended.code;
  failure->message = ended.message;
  failure->system_failure = ended.system_failure;
  failure->operation = static_cast<int>(ended.operation);
  failure->unit = ended.unit;
  const bool system = ended.system_failure;
  failure->line = system ? 0 : ended.place.line;
  failure->system_error = ended.system_error;
  failure->directory = false;
  failure->cancelled = ended.stopped_by != 0;
  if (system && ended.code == kAccessDenied &&
      ended.operation == Operation::kOpen && ended.unit >= 1 &&
      ended.unit <= name_count) {
    failure->directory = names_folder(names[ended.unit - 1].c_str());
  }
}

void decode_words(const MessageRecord& record, float* values) {
  decode_sixteen_sensor_words(record.sensor_words, values);
}

// The account's records, kept in order until they are taken.
class RecordQueue : public ReportRecords {
 public:
  struct Entry {
    bool message = false;
    SourceMessage decoded;
    SourceNotDecoded not_decoded;
  };

  RecordQueue() { entries_.reserve(16); }
  void attach(const ListingExplanation* account) { account_ = account; }

  void not_decoded(const NotDecoded& record) override {
    Entry& entry = add();
    entry.message = false;
    SourceNotDecoded& out = entry.not_decoded;
    out.line = record.line;
    out.reason = static_cast<int>(record.reason);
    out.at_line = record.at_line;
    out.first_column = record.first_column;
    out.last_column = record.last_column;
    out.found_length = record.first_column == 0
                           ? 0
                           : record.last_column - record.first_column + 1;
    std::memcpy(out.found, record.found, sizeof out.found);
    out.block_lines = record.block_lines;
  }

  void decoded(const Decoded& record) override {
    Entry& entry = add();
    entry.message = true;
    SourceMessage& out = entry.decoded;
    out.line = record.line;
    out.last_line = record.last_line;
    std::memcpy(out.date, record.date, sizeof out.date);
    out.header_identifier = record.header_identifier;
    decode_words(account_->record(), out.values);
  }

  bool empty() const { return taken_ == entries_.size(); }
  const Entry& take() {
    const Entry& entry = entries_[taken_++];
    return entry;
  }

 private:
  Entry& add() {
    if (taken_ == entries_.size()) {
      entries_.clear();
      taken_ = 0;
    }
    return entries_.emplace_back();
  }

  const ListingExplanation* account_ = nullptr;
  std::vector<Entry> entries_;
  std::size_t taken_ = 0;
};

}  // namespace

struct ListingSource::State {
  State() : writer(&queue) { queue.attach(&explanation); }

  std::string name;
  SourceOptions options;
  bool ended = false;
  bool failed = false;
  SourceFailure failure;
  std::int64_t lines_read = 0;
  std::int64_t bytes_consumed = 0;
  // Without options.account: a run of its own and the reader over it.
  std::string diagnostic;
  Run run;
  std::optional<TextStream> input;
  ListingLayouts layouts;
  std::optional<MessageReader> reader;
  MessageRecord record;
  // A large disk listing: the threaded engine's searches (before the reader
  // and the stream it uses go).
  std::optional<ParallelPull> pull;
  // With options.account: msgdecode-explain's account, its records queued.
  RecordQueue queue;
  ReportWriter writer;
  ListingExplanation explanation;

  // The listing bytes consumed up to `consumed`, the reader's count; the
  // line feed supplied after a last line that lacks one is no byte of the
  // listing.
  void note_position(std::int64_t consumed) {
    bytes_consumed = consumed;
    if (input.has_value() && input->window_at_end && input->final_line_feed &&
        input->read_position == input->block_bytes) {
      --bytes_consumed;
    }
  }
  void fail(const RunEnded& ended_by, const std::string& diagnostic_bytes) {
    keep_failure(ended_by, diagnostic_bytes, &name, 1, &failure);
    failed = true;
    // A cancelled reading has its threads stopped now, not when the
    // source goes.
    if (failure.cancelled) pull.reset();
  }
  std::optional<SourceStep> take_search(const PulledSearch& search,
                                        SourceMessage* message);
  SourceStep next_message(SourceMessage* message);
  SourceStep next_pulled(SourceMessage* message);
  SourceStep next_record(SourceMessage* message, SourceNotDecoded* not_decoded);
};

// One search, as one thread's reader or the threaded pull gives it, taken
// into *message: kMessage or kEnd, or nothing when the search was rejected
// and the next one is to be read.
std::optional<SourceStep> ListingSource::State::take_search(
    const PulledSearch& search, SourceMessage* message) {
  if (search.last_line > lines_read) lines_read = search.last_line;
  switch (search.outcome) {
    case BlockOutcome::kEndOfInput:
      note_position(search.bytes_consumed);
      end_run(run);
      ended = true;
      return SourceStep::kEnd;
    case BlockOutcome::kRejection:
    case BlockOutcome::kStop:  // never a result of next()
      return std::nullopt;
    case BlockOutcome::kMessage:
      message->line = search.first_line;
      message->last_line = search.last_line;
      std::memcpy(message->date, search.date, sizeof message->date);
      message->header_identifier = search.header_identifier;
      std::memcpy(message->values, search.values, sizeof message->values);
      note_position(search.bytes_consumed);
      return SourceStep::kMessage;
  }
  return std::nullopt;
}

SourceStep ListingSource::State::next_message(SourceMessage* message) {
  try {
    for (;;) {
      const BlockResult& result = reader->next(&record);
      PulledSearch search;
      search.outcome = result.outcome;
      search.first_line = result.first_line;
      search.last_line = result.last_line;
      search.bytes_consumed = result.bytes_consumed;
      if (result.outcome == BlockOutcome::kMessage) {
        std::memcpy(search.date, record.date, sizeof search.date);
        search.header_identifier = record.header_identifier;
        decode_words(record, search.values);
      }
      if (auto step = take_search(search, message)) return *step;
    }
  } catch (const RunEnded& ended_by) {
    fail(ended_by, diagnostic);
    return SourceStep::kFailure;
  }
}

SourceStep ListingSource::State::next_pulled(SourceMessage* message) {
  try {
    for (;;) {
      if (auto step = take_search(pull->next(), message)) return *step;
    }
  } catch (const RunEnded& ended_by) {
    fail(ended_by, diagnostic);
    return SourceStep::kFailure;
  }
}

SourceStep ListingSource::State::next_record(SourceMessage* message,
                                             SourceNotDecoded* not_decoded) {
  while (queue.empty()) {
    if (ended) return SourceStep::kEnd;
    if (failed) return SourceStep::kFailure;
    explanation.read_next();
    lines_read = explanation.summary().lines_read;
    switch (explanation.state()) {
      case ExplanationState::kReading:
        break;
      case ExplanationState::kEnded:
        ended = true;
        break;
      case ExplanationState::kStopped:
      case ExplanationState::kCannotBeRead:
      case ExplanationState::kCancelled:
        // The records of a stop are queued before it is given.
        fail(explanation.stop(), explanation.diagnostic());
        break;
    }
  }
  const RecordQueue::Entry& entry = queue.take();
  if (entry.message) {
    *message = entry.decoded;
    return SourceStep::kMessage;
  }
  *not_decoded = entry.not_decoded;
  return SourceStep::kNotDecoded;
}

ListingSource::ListingSource() : state_(std::make_unique<State>()) {}
ListingSource::~ListingSource() = default;

bool ListingSource::open(const std::string& listing,
                         const SourceOptions& options, SourceFailure* failure) {
  State& state = *state_;
  state.name = listing;
  state.options = options;
  if (options.account) {
    prepare_explanation(state.explanation, state.options);
    if (!state.explanation.open(state.name.data(),
                                static_cast<std::int32_t>(state.name.size()),
                                options.tab_width, true)) {
      state.fail(state.explanation.stop(), state.explanation.diagnostic());
      *failure = state.failure;
      return false;
    }
    state.explanation.start(&state.writer, true, nullptr);
    return true;
  }
  prepare_run(state.run, &state.diagnostic, state.options);
  const RunInterruptCheck interrupt_check(state.run);
  try {
    state.input.emplace(
        connect_stream(state.run, kListingUnit, listing.data(),
                       static_cast<std::int32_t>(listing.size())));
  } catch (const RunEnded& ended_by) {
    state.fail(ended_by, state.diagnostic);
    *failure = state.failure;
    return false;
  }
  state.reader.emplace(&*state.input, state.layouts);
  state.pull.emplace();
  if (!state.pull->start(*state.reader, state.layouts, &*state.input,
                         &state.record)) {
    state.pull.reset();
  }
  return true;
}

SourceStep ListingSource::next(SourceMessage* message,
                               SourceNotDecoded* not_decoded,
                               SourceFailure* failure) {
  State& state = *state_;
  const RunInterruptCheck interrupt_check(state.run);
  SourceStep step;
  if (state.options.account) {
    step = state.next_record(message, not_decoded);
  } else if (state.ended) {
    step = SourceStep::kEnd;
  } else if (state.failed || !state.input.has_value()) {
    step = SourceStep::kFailure;
  } else if (state.pull.has_value()) {
    step = state.next_pulled(message);
  } else {
    step = state.next_message(message);
  }
  if (step == SourceStep::kFailure) *failure = state.failure;
  return step;
}

std::int64_t ListingSource::lines_read() const { return state_->lines_read; }

std::int64_t ListingSource::bytes_consumed() const {
  return state_->bytes_consumed;
}

bool decode_table_file(const std::string& listing, const std::string& table,
                       const SourceOptions& options, SourceFailure* failure) {
  std::string diagnostic;
  Run run;
  prepare_run(run, &diagnostic, options);
  try {
    // As the program decodes, except that only the table may be created.
    decode_listing(run, listing.data(),
                   static_cast<std::int32_t>(listing.size()), table.data(),
                   static_cast<std::int32_t>(table.size()));
  } catch (const RunEnded& ended) {
    const std::string names[2] = {listing, table};
    keep_failure(ended, diagnostic, names, 2, failure);
    return false;
  }
  return true;
}

void format_source_line(const SourceMessage& message, bool header_missing,
                        char* text) {
  MessageRecord record;
  std::memcpy(record.date, message.date, sizeof record.date);
  record.header_identifier = message.header_identifier;
  format_decoded_line(record, message.values, text);
  if (header_missing) {
    std::memset(text + kIdentifierColumn, '*', kIdentifierWidth);
  }
}

bool read_source_line(const char* text, SourceMessage* message,
                      bool* header_missing) {
  MessageRecord record;
  const bool read =
      read_decoded_line(text, &record, message->values, header_missing);
  std::memcpy(message->date, record.date, sizeof message->date);
  message->header_identifier = record.header_identifier;
  return read;
}

namespace {

std::int32_t append_report(void* context, const char* bytes,
                           std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

}  // namespace

bool explain_report(const std::string& listing, bool all,
                    const SourceOptions& options, std::string* report,
                    SourceFailure* failure) {
  report->clear();
  ListingExplanation explanation;
  prepare_explanation(explanation, options);
  if (!explanation.open(listing.data(),
                        static_cast<std::int32_t>(listing.size()),
                        options.tab_width, true)) {
    keep_failure(explanation.stop(), explanation.diagnostic(), &listing, 1,
                 failure);
    return false;
  }
  auto out = std::make_unique<ReportOutput>(append_report, report);
  ReportWriter writer(ReportForm::kJsonLines, out.get());
  explanation.start(&writer, all, nullptr);
  explanation.read_to_end();
  if (explanation.state() == ExplanationState::kCannotBeRead ||
      explanation.state() == ExplanationState::kCancelled) {
    keep_failure(explanation.stop(), explanation.diagnostic(), &listing, 1,
                 failure);
    return false;
  }
  writer.summary(explanation.summary());
  out->flush();
  return true;
}

void system_failure_of(int system_error, int operation, int unit,
                       SourceFailure* failure) {
  const SystemCode code = system_code_of(system_error);
  failure->directory = error_names_folder(system_error);
  failure->code = code;
  failure->message = failure_message(code);
  failure->system_failure = !is_runtime_code(code);
  failure->diagnostic.clear();
  write_diagnostic(keep_diagnostic, &failure->diagnostic,
                   failure->system_failure, failure->message.c_str(),
                   static_cast<Operation>(operation), unit);
  failure->operation = operation;
  failure->unit = unit;
  failure->line = 0;
  failure->system_error = system_error;
}

}  // namespace msgdecode::library
