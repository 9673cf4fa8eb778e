#include "library/listing_source.h"

#include <cstring>
#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "explain/listing_account.h"
#include "explain/report.h"
#include "explain/report_output.h"
#include "runtime/connections.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "runtime/run.h"

namespace msgdecode::library {
namespace {

static_assert(kSourceDateFields == kDateFields);
static_assert(kSourceValues == kSensorWords);
static_assert(kSourceLineLength == kDecodedLineLength);

constexpr std::int32_t kListingUnit = 1;
constexpr std::int32_t kTableUnit = 2;
constexpr SystemCode kAccessDenied = 5;

void keep_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

bool is_runtime_code(std::int32_t code) {
  return code >= kFirstRuntimeCode && code <= kLastRuntimeCode;
}

// A run whose diagnostic goes to *diagnostic, with the tab width given (or
// the program's rule), creating no missing file.
void prepare_run(Run& run, std::string* diagnostic, std::int32_t tab_width) {
  run.diagnostics = keep_diagnostic;
  run.diagnostics_context = diagnostic;
  run.create_missing_files = false;
  if (tab_width >= 0) run.tab_width = tab_width;
}

// The name as a connection opens it: without leading and trailing blanks.
std::string trimmed(const std::string& name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// What the end of `run` by `ended` says, with the diagnostic the run wrote.
// `names` are the names connected as units 1 and 2. Called at once after the
// run ended, while this thread's last failure is still the run's own.
void keep_failure(const RunEnded& ended, const Run& run,
                  const std::string& diagnostic, const std::string* names,
                  int name_count, SourceFailure* failure) {
  failure->diagnostic = diagnostic;
  failure->code = ended.code;
  failure->operation = static_cast<int>(ended.operation);
  failure->unit = ended.number;
  const bool system = !is_runtime_code(ended.code);
  failure->line = system ? 0 : run.failure_place.line;
  failure->system_error = system ? system_error_number(ended.code) : 0;
  failure->directory = false;
  if (system && ended.code == kAccessDenied &&
      ended.operation == Operation::kOpen && ended.number >= 1 &&
      ended.number <= name_count) {
    failure->directory =
        names_folder(trimmed(names[ended.number - 1]).c_str());
  }
}

void decode_words(const MessageRecord& record, float* values) {
  for (int i = 0; i < kSensorWords; ++i) {
    values[i] = decode_sensor_word(record.sensor_words[i]);
  }
}

// After a stop at `stop_line` that is no system failure: the account's
// records of the stopping block, the lines it consumed read once more from
// the start of the listing when it is a disk file, in a run of its own.
void account_for_stop(ListingAccount& account, const std::string& name,
                      bool disk_file, std::int32_t tab_width,
                      std::int64_t stop_line) {
  std::string again_diagnostic;
  Run again;
  prepare_run(again, &again_diagnostic, tab_width);
  Connection* again_input = nullptr;
  if (disk_file) {
    try {
      again_input =
          connect_stream(again, kListingUnit, name.data(),
                         static_cast<std::int32_t>(name.size()));
    } catch (const RunEnded&) {
      again_input = nullptr;
    }
  }
  try {
    account.read_stopping_block(again_input, stop_line);
    if (again_input != nullptr) end_run(again);
  } catch (const RunEnded&) {
    // The stopping block consumed no line with the header tag.
  }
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
  void attach(const ListingAccount* account) { account_ = account; }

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

  const ListingAccount* account_ = nullptr;
  std::vector<Entry> entries_;
  std::size_t taken_ = 0;
};

}  // namespace

struct ListingSource::State {
  State() : writer(&queue), account(&writer, true, nullptr) {
    queue.attach(&account);
  }

  std::string diagnostic;
  Run run;
  std::string name;
  SourceOptions options;
  Connection* input = nullptr;
  bool disk_file = false;
  bool ended = false;
  bool failed = false;
  SourceFailure failure;
  MessageRecord record;
  std::int64_t lines_read = 0;
  std::int64_t bytes_consumed = 0;
  // The account, with options.account.
  RecordQueue queue;
  ReportWriter writer;
  ListingAccount account;

  // The listing bytes read up to the read position; the line feed supplied
  // after a last line that lacks one is no byte of the listing.
  void note_position() {
    if (input == nullptr) return;
    bytes_consumed = input->window_offset + input->read_position;
    if (input->window_at_end && input->final_line_feed &&
        input->read_position == input->block_bytes) {
      --bytes_consumed;
    }
  }
  void fail(const RunEnded& ended_by) {
    keep_failure(ended_by, run, diagnostic, &name, 1, &failure);
    input = nullptr;
    failed = true;
  }
  void end() {
    note_position();
    input = nullptr;
    end_run(run);
    ended = true;
  }
  SourceStep next_message(SourceMessage* message);
  SourceStep next_record(SourceMessage* message, SourceNotDecoded* not_decoded);
};

SourceStep ListingSource::State::next_message(SourceMessage* message) {
  try {
    for (;;) {
      const BlockResult result = read_next_message(input, &record);
      if (result.last_line > lines_read) lines_read = result.last_line;
      switch (result.outcome) {
        case BlockOutcome::kEndOfInput:
          end();
          return SourceStep::kEnd;
        case BlockOutcome::kRejection:
          break;
        case BlockOutcome::kMessage:
          message->line = result.first_line;
          message->last_line = result.last_line;
          std::memcpy(message->date, record.date, sizeof message->date);
          message->header_identifier = record.header_identifier;
          decode_words(record, message->values);
          note_position();
          return SourceStep::kMessage;
      }
    }
  } catch (const RunEnded& ended_by) {
    fail(ended_by);
    return SourceStep::kFailure;
  }
}

SourceStep ListingSource::State::next_record(SourceMessage* message,
                                             SourceNotDecoded* not_decoded) {
  while (queue.empty()) {
    if (ended) return SourceStep::kEnd;
    if (failed) return SourceStep::kFailure;
    try {
      const bool more = account.read_next(input);
      lines_read = account.summary().lines_read;
      if (more) {
        note_position();
      } else {
        end();
      }
    } catch (const RunEnded& ended_by) {
      fail(ended_by);
      if (!is_runtime_code(failure.code) || run.failure_place.line <= 0) {
        continue;
      }
      account_for_stop(account, name, disk_file, options.tab_width,
                       run.failure_place.line);
      lines_read = account.summary().lines_read;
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
                         const SourceOptions& options,
                         SourceFailure* failure) {
  State& state = *state_;
  state.name = listing;
  state.options = options;
  prepare_run(state.run, &state.diagnostic, options.tab_width);
  try {
    state.input = connect_stream(state.run, kListingUnit, listing.data(),
                                 static_cast<std::int32_t>(listing.size()));
  } catch (const RunEnded& ended_by) {
    state.fail(ended_by);
    *failure = state.failure;
    return false;
  }
  state.disk_file = state.input->disk_file;
  return true;
}

SourceStep ListingSource::next(SourceMessage* message,
                               SourceNotDecoded* not_decoded,
                               SourceFailure* failure) {
  State& state = *state_;
  SourceStep step;
  if (state.options.account) {
    step = state.next_record(message, not_decoded);
  } else if (state.ended) {
    step = SourceStep::kEnd;
  } else if (state.failed || state.input == nullptr) {
    step = SourceStep::kFailure;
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
                       std::int32_t tab_width, SourceFailure* failure) {
  std::string diagnostic;
  Run run;
  prepare_run(run, &diagnostic, tab_width);
  try {
    // The listing is connected before the table is looked at, as the
    // program connects them; only the table may be created.
    Connection* input =
        connect_stream(run, kListingUnit, listing.data(),
                       static_cast<std::int32_t>(listing.size()));
    run.create_missing_files = true;
    Connection* output = connect_stream(
        run, kTableUnit, table.data(), static_cast<std::int32_t>(table.size()));
    MessageRecord record;
    float decoded[kSensorWords];
    for (;;) {
      const BlockOutcome outcome = read_next_message(input, &record).outcome;
      if (outcome == BlockOutcome::kEndOfInput) break;
      if (outcome == BlockOutcome::kMessage) {
        decode_words(record, decoded);
        write_decoded_line(output, record, decoded);
      }
    }
    end_run(run);
  } catch (const RunEnded& ended) {
    const std::string names[2] = {listing, table};
    keep_failure(ended, run, diagnostic, names, 2, failure);
    return false;
  }
  return true;
}

void format_source_line(const SourceMessage& message, char* text) {
  MessageRecord record;
  std::memcpy(record.date, message.date, sizeof record.date);
  record.header_identifier = message.header_identifier;
  format_decoded_line(record, message.values, text);
}

namespace {

std::int32_t append_report(void* context, const char* bytes,
                           std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

}  // namespace

bool explain_report(const std::string& listing, bool all,
                    std::int32_t tab_width, std::string* report,
                    SourceFailure* failure) {
  report->clear();
  std::string diagnostic;
  Run run;
  prepare_run(run, &diagnostic, tab_width);
  Connection* input = nullptr;
  try {
    input = connect_stream(run, kListingUnit, listing.data(),
                           static_cast<std::int32_t>(listing.size()));
  } catch (const RunEnded& ended) {
    keep_failure(ended, run, diagnostic, &listing, 1, failure);
    return false;
  }
  const bool disk_file = input->disk_file;
  auto out = std::make_unique<ReportOutput>(append_report, report);
  ReportWriter writer(ReportForm::kJsonLines, out.get());
  ListingAccount account(&writer, all, nullptr);
  try {
    account.read_to_end(input);
    end_run(run);
  } catch (const RunEnded& ended) {
    keep_failure(ended, run, diagnostic, &listing, 1, failure);
    if (!is_runtime_code(ended.code)) return false;
    const FailurePlace& place = run.failure_place;
    Stop stop;
    stop.line = place.line;
    stop.first_column = place.first_column;
    stop.last_column = place.last_column;
    stop.message = failure_message(ended.code);
    stop.end_of_listing = ended.code == kReadPastEndOfFile;
    stop.diagnostic = diagnostic;
    if (place.line > 0) {
      account_for_stop(account, listing, disk_file, tab_width, place.line);
    }
    writer.stop(stop);
    account.summary().exit_status = 255;
  }
  writer.summary(account.summary());
  out->flush();
  return true;
}

}  // namespace msgdecode::library
