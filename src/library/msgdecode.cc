// The public face of the library over library/listing_source: the results
// copied into the public types, a failure turned into Error.
#include "msgdecode/msgdecode.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "library/listing_source.h"

namespace msgdecode {
namespace {

static_assert(kDateFields == library::kSourceDateFields);
static_assert(kDecodedValues == library::kSourceValues);
static_assert(kTableLineLength == library::kSourceLineLength);

constexpr std::int32_t kAccessDenied = 5;
constexpr std::int32_t kFileNotFound = 2;
constexpr std::int32_t kPathNotFound = 3;

// The threads the options ask for: 0 the default, n that many.
std::int32_t threads_of(const Options& options) {
  if (options.threads < 0) {
    throw std::invalid_argument("msgdecode: threads must not be negative");
  }
  return static_cast<std::int32_t>(options.threads);
}

// The tab width the options ask for; -1 for the program's rule.
std::int32_t tab_width_of(const Options& options) {
  if (!options.tabsize.has_value()) return -1;
  if (*options.tabsize < 0) {
    throw std::invalid_argument("msgdecode: tabsize must not be negative");
  }
  return static_cast<std::int32_t>(*options.tabsize);
}

// A file name as the system takes it: a NUL would end it early and name
// another file, so a name that holds one is refused.
const std::string& checked_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    throw std::invalid_argument("msgdecode: a file name holds a NUL character");
  }
  return name;
}

Error error_of(const library::SourceFailure& failure) {
  ErrorDetails details;
  details.diagnostic = failure.diagnostic;
  details.code = failure.code;
  details.message = failure.message;
  details.system_failure = failure.system_failure;
  details.operation = static_cast<ErrorOperation>(failure.operation);
  details.unit = failure.unit;
  details.line = failure.line;
  details.system_error = failure.system_error;
  details.directory = failure.directory;
  return Error(std::move(details));
}

[[noreturn]] void throw_error(const library::SourceFailure& failure) {
  if (failure.cancelled) throw Cancelled();
  throw error_of(failure);
}

// The source's options for the public ones.
library::SourceOptions source_options_of(const Options& options) {
  library::SourceOptions source;
  source.tab_width = tab_width_of(options);
  source.account = options.not_decoded;
  source.threads = threads_of(options);
  source.cancel = options.cancel;
  return source;
}

void copy_message(const library::SourceMessage& from, Message* to) {
  to->line = from.line;
  to->last_line = from.last_line;
  std::memcpy(to->date, from.date, sizeof to->date);
  to->header_identifier = from.header_identifier;
  std::memcpy(to->values, from.values, sizeof to->values);
}

void copy_not_decoded(const library::SourceNotDecoded& from, NotDecoded* to) {
  to->line = from.line;
  to->reason = static_cast<Reason>(from.reason);
  to->at_line = from.at_line;
  to->first_column = from.first_column;
  to->last_column = from.last_column;
  to->found.assign(from.found, static_cast<std::size_t>(from.found_length));
  to->block_lines = from.block_lines;
}

}  // namespace

Error::Error(ErrorDetails details)
    : details_(std::make_shared<const ErrorDetails>(std::move(details))) {}

const char* Cancelled::what() const noexcept { return "msgdecode: cancelled"; }

const char* Error::what() const noexcept { return details_->message.c_str(); }
const std::string& Error::diagnostic() const { return details_->diagnostic; }
std::int32_t Error::code() const { return details_->code; }

bool Error::is_system_failure() const { return details_->system_failure; }

int Error::system_error() const { return details_->system_error; }
bool Error::is_directory() const { return details_->directory; }

bool Error::is_not_found() const {
  return is_system_failure() &&
         (details_->code == kFileNotFound || details_->code == kPathNotFound);
}

bool Error::is_permission_denied() const {
  return is_system_failure() && details_->code == kAccessDenied &&
         !details_->directory;
}

ErrorOperation Error::operation() const { return details_->operation; }
int Error::unit() const { return details_->unit; }
std::int64_t Error::line() const { return details_->line; }

int Error::exit_status() const {
#if defined(_WIN32)
  return -1;
#else
  return 255;
#endif
}

Error system_failure(int system_error, ErrorOperation operation, int unit) {
  if (system_error == 0) {
    throw std::invalid_argument("msgdecode: no system error number");
  }
  library::SourceFailure failure;
  library::system_failure_of(system_error, static_cast<int>(operation), unit,
                             &failure);
  return error_of(failure);
}

struct Reader::State {
  library::ListingSource source;
  Options options;
  library::SourceMessage message;
  library::SourceNotDecoded not_decoded;
  library::SourceFailure failure;
};

Reader::Reader(const std::string& listing, const Options& options)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  if (!state_->source.open(checked_name(listing), source_options_of(options),
                           &state_->failure)) {
    throw_error(state_->failure);
  }
}

Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

bool Reader::next(Message* message) {
  State& state = *state_;
  for (;;) {
    switch (
        state.source.next(&state.message, &state.not_decoded, &state.failure)) {
      case library::SourceStep::kMessage:
        copy_message(state.message, message);
        return true;
      case library::SourceStep::kNotDecoded:
        break;
      case library::SourceStep::kEnd:
        return false;
      case library::SourceStep::kFailure:
        throw_error(state.failure);
    }
  }
}

bool Reader::next(Result* result) {
  State& state = *state_;
  switch (
      state.source.next(&state.message, &state.not_decoded, &state.failure)) {
    case library::SourceStep::kMessage:
      result->kind = Result::Kind::kMessage;
      copy_message(state.message, &result->message);
      return true;
    case library::SourceStep::kNotDecoded:
      result->kind = Result::Kind::kNotDecoded;
      copy_not_decoded(state.not_decoded, &result->not_decoded);
      return true;
    case library::SourceStep::kEnd:
      return false;
    case library::SourceStep::kFailure:
      break;
  }
  throw_error(state.failure);
}

std::int64_t Reader::lines_read() const { return state_->source.lines_read(); }

std::int64_t Reader::bytes_consumed() const {
  return state_->source.bytes_consumed();
}

void read_listing(const std::string& listing, const Options& options,
                  const std::function<void(const Result&)>& on_result) {
  Reader reader(listing, options);
  Result result;
  while (reader.next(&result)) on_result(result);
}

void decode_file(const std::string& listing, const std::string& table,
                 const Options& options) {
  library::SourceFailure failure;
  library::SourceOptions source = source_options_of(options);
  source.account = false;
  if (!library::decode_table_file(checked_name(listing), checked_name(table),
                                  source, &failure)) {
    throw_error(failure);
  }
}

namespace {

void format_line(const Message& message, bool header_missing, char* buffer) {
  library::SourceMessage source;
  std::memcpy(source.date, message.date, sizeof source.date);
  source.header_identifier = message.header_identifier;
  std::memcpy(source.values, message.values, sizeof source.values);
  library::format_source_line(source, header_missing, buffer);
}

std::string table_line_text(std::int64_t line) {
  return "line " + std::to_string(line) + " is not a line of a decoded table";
}

}  // namespace

void format_table_line(const Message& message, char* buffer) {
  format_line(message, false, buffer);
}

TableLineError::TableLineError(std::int64_t line)
    : std::invalid_argument(table_line_text(line)), line_(line) {}

bool TableReader::next(TableRow* row) {
  if (bad_line_ != 0) throw TableLineError(bad_line_);
  if (position_ >= table_.size()) return false;
  const std::int64_t number = lines_ + 1;
  // The line's end stands right after its 186 characters, or it is no table
  // line; a line end among them is a character no field takes.
  const std::size_t end = position_ + kTableLineLength;
  std::size_t next = end;
  if (end < table_.size()) {
    if (table_[end] == '\n') {
      next = end + 1;
    } else if (table_[end] == '\r' &&
               (end + 1 == table_.size() || table_[end + 1] == '\n')) {
      next = end + 2;
    } else {
      next = 0;
    }
  }
  library::SourceMessage source;
  if (end > table_.size() || next == 0 ||
      !library::read_source_line(table_.data() + position_, &source,
                                 &row->header_missing)) {
    bad_line_ = number;
    throw TableLineError(number);
  }
  row->message.line = number;
  row->message.last_line = number;
  std::memcpy(row->message.date, source.date, sizeof row->message.date);
  row->message.header_identifier = source.header_identifier;
  std::memcpy(row->message.values, source.values, sizeof row->message.values);
  position_ = next;
  lines_ = number;
  return true;
}

bool TableWriter::add(const TableRow& row) {
  if (full()) return false;
  char* const line = buffer_ + size_;
  format_line(row.message, row.header_missing, line);
  line[kTableLineLength] = '\r';
  line[kTableLineLength + 1] = '\n';
  size_ += kTableLineBytes;
  return true;
}

std::string explain_json(const std::string& listing, bool all,
                         const Options& options) {
  std::string report;
  library::SourceFailure failure;
  library::SourceOptions source;
  source.tab_width = tab_width_of(options);
  source.cancel = options.cancel;
  if (!library::explain_report(checked_name(listing), all, source, &report,
                               &failure)) {
    throw_error(failure);
  }
  return report;
}

}  // namespace msgdecode
