// The public face of the library over library/listing_source, which fills
// the caller's results and throws the failures itself: the names checked,
// Error's questions answered from its facts, the table's lines.
#include "msgdecode/msgdecode.h"

#include <stdexcept>
#include <utility>

#include "library/listing_source.h"

namespace msgdecode {
namespace {

// Calls that take a file name refuse a NUL in it before the library layer opens anything. A Reader
// owns one ListingSource and turns its steps into true, false or a skipped record, while an Error
// keeps its facts in a shared immutable block and derives its yes/no answers from the failure
// flag, the code and the directory flag. TableReader and TableWriter work on the caller's memory,
// advancing only after a whole line has been accepted or written.
constexpr std::int32_t kAccessDenied = 5;
constexpr std::int32_t kFileNotFound = 2;
constexpr std::int32_t kPathNotFound = 3;
constexpr std::int32_t kDamagedCompressedData = 10077;  // diagnostics.h

// A file name as the system takes it: a NUL would end it early and name
// another file, so a name that holds one is refused.
const std::string& checked_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    throw std::invalid_argument("msgdecode: a file name holds a NUL character");
  }
  return name;
}

}  // namespace

// The details are moved once into a const block that copies of the Error share, so copying the
// exception copies no strings, and the pointer what() returns stays valid while one of those
// copies lives.
Error::Error(ErrorDetails details)
    : details_(std::make_shared<const ErrorDetails>(std::move(details))) {}

const char* Cancelled::what() const noexcept { return "msgdecode: cancelled"; }

const char* Error::what() const noexcept { return details_->message.c_str(); }
const std::string& Error::diagnostic() const { return details_->diagnostic; }
std::int32_t Error::code() const { return details_->code; }

bool Error::is_system_failure() const { return details_->system_failure; }

int Error::system_error() const { return details_->system_error; }
bool Error::is_directory() const { return details_->directory; }

// The failure flag is tested as well as the code, so a decoder stop is never reported as a missing
// file, whatever its number.
bool Error::is_not_found() const {
  return is_system_failure() &&
         (details_->code == kFileNotFound || details_->code == kPathNotFound);
}

bool Error::is_damaged_data() const {
  return !is_system_failure() && details_->code == kDamagedCompressedData;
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
  // -1 and 255 are the same status seen twice: POSIX hands a parent only the low eight bits, and
  // those of -1 are 255.
  return -1;
#else
  return 255;
#endif
}

Error system_failure(int system_error, ErrorOperation operation, int unit) {
  if (system_error == 0) {
    throw std::invalid_argument("msgdecode: no system error number");
  }
  return Error(library::system_failure_details(system_error, operation, unit));
}

struct Reader::State {
  std::unique_ptr<library::ListingSource> source;
  // Where a not-decoded result goes that next(Message*) skips.
  NotDecoded skipped;
};

Reader::Reader(const std::string& listing, const Options& options)
    : state_(std::make_unique<State>()) {
  state_->source = library::open_listing(checked_name(listing), options);
}

Reader::Reader(const SuppliedListing& listing, const Options& options)
    : state_(std::make_unique<State>()) {
  state_->source = library::open_supplied_listing(listing, options);
}

// These are defaulted here, not in the header, because unique_ptr can delete a State only where
// the type is complete.
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

bool Reader::next(Message* message) {
  State& state = *state_;
  for (;;) {
    switch (state.source->next(message, &state.skipped)) {
      case library::SourceStep::kMessage:
        return true;
      case library::SourceStep::kNotDecoded:
        // This leaves the switch, not the loop, so the source is asked again until it gives a
        // message or ends.
        break;
      case library::SourceStep::kEnd:
        return false;
    }
  }
}

// The kind is set only when a result was given; at the end of the listing it keeps its earlier
// value.
bool Reader::next(Result* result) {
  switch (state_->source->next(&result->message, &result->not_decoded)) {
    case library::SourceStep::kMessage:
      result->kind = Result::Kind::kMessage;
      return true;
    case library::SourceStep::kNotDecoded:
      result->kind = Result::Kind::kNotDecoded;
      return true;
    case library::SourceStep::kEnd:
      break;
  }
  return false;
}

std::int64_t Reader::lines_read() const { return state_->source->lines_read(); }

std::int64_t Reader::bytes_consumed() const {
  return state_->source->bytes_consumed();
}

Explanation Reader::explanation() const {
  return state_->source->explanation();
}

void read_listing(const std::string& listing, const Options& options,
                  const std::function<void(const Result&)>& on_result) {
  Reader reader(listing, options);
  // One Result is reused for the whole listing, so a callback must copy whatever it wants to keep
  // after it returns.
  Result result;
  while (reader.next(&result)) on_result(result);
}

void decode_file(const std::string& listing, const std::string& table,
                 const Options& options) {
  library::decode_table_file(checked_name(listing), checked_name(table),
                             options);
}

namespace {

std::string table_line_text(std::int64_t line) {
  return "line " + std::to_string(line) + " is not a line of a decoded table";
}

}  // namespace

void format_table_line(const Message& message, char* buffer) {
  // The false says the header identifier is not missing: a bare Message has no such flag, unlike
  // the TableRow that TableWriter::add formats.
  library::format_table_text(message, false, buffer);
}

TableLineError::TableLineError(std::int64_t line)
    : std::invalid_argument(table_line_text(line)), line_(line) {}

bool TableReader::next(TableRow* row) {
  // Line numbers start at 1, so 0 can mean that no bad line has been met.
  if (bad_line_ != 0) throw TableLineError(bad_line_);
  if (position_ >= table_.size()) return false;
  const std::int64_t number = lines_ + 1;
  // The line's end stands right after its 186 characters, or it is no table
  // line; a line end among them is a character no field takes.
  const std::size_t end = position_ + kTableLineLength;
  // Kept as it is when the table stops exactly after the 186 characters, a last line without a
  // line end.
  std::size_t next = end;
  if (end < table_.size()) {
    if (table_[end] == '\n') {
      next = end + 1;
    } else if (table_[end] == '\r' &&
               (end + 1 == table_.size() || table_[end + 1] == '\n')) {
      // A final CR without LF is accepted too, which puts next one past the size: 187 bytes give
      // 188. The >= test at the top of the next call still sees the end.
      next = end + 2;
    } else {
      // 0 can mark a wrong line end because a real next position is at least 186.
      next = 0;
    }
  }
  if (end > table_.size() || next == 0 ||
      !library::read_table_text(table_.data() + position_, &row->message,
                                &row->header_missing)) {
    // Recorded before the throw so that later calls throw the same number; position_ and lines_
    // stay at the last good line.
    bad_line_ = number;
    throw TableLineError(number);
  }
  row->message.line = number;
  row->message.last_line = number;
  position_ = next;
  lines_ = number;
  return true;
}

bool TableWriter::add(const TableRow& row) {
  // This check keeps size_ from passing capacity_, so the unsigned subtraction in full() cannot
  // wrap. With a capacity of 400, two lines take 376 bytes and the third is refused with 24 left.
  if (full()) return false;
  char* const line = buffer_ + size_;
  library::format_table_text(row.message, row.header_missing, line);
  line[kTableLineLength] = '\r';
  line[kTableLineLength + 1] = '\n';
  size_ += kTableLineBytes;
  return true;
}

std::string explain_json(const std::string& listing, bool all,
                         const Options& options) {
  return library::explain_report(checked_name(listing), all, options);
}

}  // namespace msgdecode
