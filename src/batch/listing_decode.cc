#include "batch/listing_decode.h"

#include <memory>
#include <vector>

#include "batch/table_output.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "runtime/shown_text.h"

namespace msgdecode::batch {

std::string diagnostic_text(const std::string& name, std::int64_t line,
                            const std::string& text) {
  std::string out = shown_text(name);
  if (line > 0) {
    out += ':';
    out += std::to_string(line);
  }
  out += ": ";
  out += shown_text(text);
  return out;
}

namespace {

// Table lines go out in blocks of 349 (65,612 bytes), as msgdecode writes
// its table; CSV and JSON Lines in blocks of 64 KiB or a little more.
constexpr std::size_t kTableBlock = 349 * kTableLineBytes;
constexpr std::size_t kTextBlock = 65536 + kJsonLineBytesAtMost;

// The messages of one listing in its format, gathered in a block and
// written to the output when the block is full.
class FormattedTable {
 public:
  FormattedTable(Format format, TableOutput* output)
      : format_(format),
        output_(output),
        block_(format == Format::kTable ? kTableBlock : kTextBlock),
        table_(block_.data(), block_.size()),
        csv_(block_.data(), block_.size()),
        json_(block_.data(), block_.size()) {
    if (format_ == Format::kCsv) csv_.add_header();
  }

  // 0, or the code of a failed write.
  SystemCode add(const Message& message) {
    switch (format_) {
      case Format::kTable:
        row_.message = message;
        if (table_.add(row_)) return kSuccess;
        break;
      case Format::kCsv:
        if (csv_.add(message)) return kSuccess;
        break;
      case Format::kJsonLines:
        if (json_.add(message)) return kSuccess;
        break;
    }
    const SystemCode code = flush();
    if (code != kSuccess) return code;
    return add(message);
  }

  SystemCode flush() {
    const std::size_t size = format_ == Format::kTable ? table_.size()
                             : format_ == Format::kCsv ? csv_.size()
                                                       : json_.size();
    table_.clear();
    csv_.clear();
    json_.clear();
    if (size == 0) return kSuccess;
    return output_->write(block_.data(), size);
  }

 private:
  Format format_;
  TableOutput* output_;
  std::vector<char> block_;
  TableWriter table_;
  CsvWriter csv_;
  JsonLinesWriter json_;
  TableRow row_;
};

// The standard input as a listing the library reads: a disk file read as
// one, anything else as it arrives.
struct StandardInput {
  FileHandle handle = kNoFile;
  bool disk = false;
  ~StandardInput() {
    if (handle != kNoFile) static_cast<void>(close_file(handle));
  }
};

std::int32_t read_standard_input(void* context, void* buffer,
                                 std::int32_t count, std::int32_t* got) {
  const auto* input = static_cast<StandardInput*>(context);
  const SystemCode code =
      input->disk ? read_file(input->handle, buffer, count, got)
                  : read_arrived(input->handle, buffer, count, got);
  if (code == kSuccess) return 0;
  const std::int32_t error = last_system_error();
  return error != 0 ? error : code;
}

std::int32_t seek_standard_input(void* context, std::int64_t offset) {
  const auto* input = static_cast<StandardInput*>(context);
  if (seek_file(input->handle, offset) == kSuccess) return 0;
  return last_system_error();
}

// What a failure of the library says: the system's words for its error
// number, or the program's own for its stops.
std::string error_text(const Error& error) {
  if (error.is_system_failure() && error.system_error() != 0) {
    return system_error_text(error.system_error());
  }
  return error.what();
}

ListingOutcome failed(const std::string& name, std::int64_t line,
                      const std::string& text) {
  ListingOutcome outcome;
  outcome.kind = ListingOutcome::Kind::kFailed;
  outcome.diagnostic = diagnostic_text(name, line, text);
  return outcome;
}

// The reading of one listing, its table and its counts.
class ListingRun {
 public:
  ListingRun(const Job& job, const DecodeSettings& settings,
             std::atomic<std::int64_t>* bytes_read)
      : job_(job), settings_(settings), bytes_read_(bytes_read) {
    options_.threads = settings.threads;
    options_.cancel = settings.cancel;
    options_.not_decoded = settings.count_not_decoded && !job.standard_input;
  }

  ListingOutcome run();

 private:
  ListingOutcome decode_whole_file();
  std::unique_ptr<Reader> open_reader();
  SystemCode read_all(Reader* reader, FormattedTable* table);
  ListingOutcome finish(ListingOutcome outcome, const Reader& reader);
  ListingOutcome write_failed();

  const Job& job_;
  const DecodeSettings& settings_;
  std::atomic<std::int64_t>* bytes_read_;
  Options options_;
  StandardInput input_;
  TableOutput output_;
  std::int64_t messages_ = 0;
};

std::unique_ptr<Reader> ListingRun::open_reader() {
  if (!job_.standard_input) {
    return std::make_unique<Reader>(job_.listing, options_);
  }
  if (open_standard_input(&input_.handle) != kSuccess) {
    throw system_failure(last_system_error(), ErrorOperation::kOpen, 1);
  }
  input_.disk = file_kind_of(input_.handle) == FileKind::kDisk;
  SuppliedListing supplied;
  supplied.read = read_standard_input;
  if (input_.disk) supplied.seek = seek_standard_input;
  supplied.context = &input_;
  // The functions read only the handle, and its error number is the
  // calling thread's own: the library may read them on a thread of its own.
  supplied.any_thread = true;
  return std::make_unique<Reader>(supplied, options_);
}

// Every message of the listing into the table; a stop throws.
SystemCode ListingRun::read_all(Reader* reader, FormattedTable* table) {
  Result result;
  while (reader->next(&result)) {
    if (result.kind != Result::Kind::kMessage) continue;
    const SystemCode code = table->add(result.message);
    if (code != kSuccess) return code;
    if ((++messages_ & 1023) == 0) bytes_read_->store(reader->bytes_consumed());
  }
  return table->flush();
}

ListingOutcome ListingRun::write_failed() {
  output_.abandon();
  const std::string& name = job_.table.empty() ? "-" : job_.table;
  ListingOutcome outcome =
      failed(name, 0, system_error_text(output_.system_error()));
  // The reader of a pipe has gone ("| head"): nobody is left to tell.
  if (job_.table.empty() &&
      reader_has_gone(system_code_of(output_.system_error()))) {
    outcome.diagnostic.clear();
  }
  return outcome;
}

ListingOutcome ListingRun::finish(ListingOutcome outcome,
                                  const Reader& reader) {
  bytes_read_->store(reader.bytes_consumed());
  if (output_.commit() != kSuccess) return write_failed();
  outcome.messages = messages_;
  if (options_.not_decoded) {
    std::int64_t skipped = 0;
    for (const std::int64_t n : reader.explanation().summary.not_decoded) {
      skipped += n;
    }
    outcome.not_decoded = skipped;
  }
  return outcome;
}

// A table file of a listing read by name: decode_file writes it into the
// temporary file, through the decoder's own engine (its threads format the
// lines too), the bytes of msgdecode's table; the messages are its lines.
ListingOutcome ListingRun::decode_whole_file() {
  if (output_.open(job_.table) != kSuccess) return write_failed();
  ListingOutcome outcome;
  try {
    decode_file(job_.listing, output_.temporary_name(), options_);
  } catch (const Error& error) {
    if (settings_.cancel && settings_.cancel()) throw Cancelled();
    if (error.unit() == 1 && error.operation() == ErrorOperation::kOpen) {
      return failed(job_.listing, 0, error_text(error));
    }
    if (error.unit() == 2) {
      output_.abandon();
      return failed(job_.table, 0, error_text(error));
    }
    outcome.kind = error.is_system_failure() ? ListingOutcome::Kind::kFailed
                                             : ListingOutcome::Kind::kStopped;
    outcome.diagnostic = diagnostic_text(
        job_.listing, error.is_system_failure() ? 0 : error.line(),
        error_text(error));
  }
  const std::optional<std::int64_t> size =
      disk_file_size(output_.temporary_name());
  if (output_.commit() != kSuccess) return write_failed();
  outcome.messages = size ? *size / kTableLineBytes : 0;
  if (const auto listing = disk_file_size(job_.listing)) {
    bytes_read_->store(*listing);
  }
  return outcome;
}

ListingOutcome ListingRun::run() {
  if (settings_.format == Format::kTable && !job_.table.empty() &&
      !job_.standard_input && !options_.not_decoded) {
    return decode_whole_file();
  }
  std::unique_ptr<Reader> reader;
  try {
    reader = open_reader();
  } catch (const Error& error) {
    return failed(job_.listing, 0, error_text(error));
  }
  if (output_.open(job_.table) != kSuccess) return write_failed();
  FormattedTable table(settings_.format, &output_);
  ListingOutcome outcome;
  try {
    if (read_all(reader.get(), &table) != kSuccess) return write_failed();
  } catch (const Error& error) {
    // What was decoded before the stop stays in the table, as msgdecode
    // leaves it; a stop that the run's own cancel made is a cancel.
    if (settings_.cancel && settings_.cancel()) throw Cancelled();
    if (table.flush() != kSuccess) return write_failed();
    outcome.kind = error.is_system_failure() ? ListingOutcome::Kind::kFailed
                                             : ListingOutcome::Kind::kStopped;
    outcome.diagnostic = diagnostic_text(
        job_.listing, error.is_system_failure() ? 0 : error.line(),
        error_text(error));
  }
  return finish(std::move(outcome), *reader);
}

}  // namespace

ListingOutcome decode_listing(const Job& job, const DecodeSettings& settings,
                              std::atomic<std::int64_t>* bytes_read) {
  if (settings.no_clobber && !job.table.empty()) {
    FileIdentity identity;
    if (identity_of_name(job.table.c_str(), &identity) == kSuccess) {
      ListingOutcome outcome;
      outcome.kind = ListingOutcome::Kind::kSkipped;
      return outcome;
    }
  }
  try {
    ListingRun run(job, settings, bytes_read);
    return run.run();
  } catch (const Cancelled&) {
    ListingOutcome outcome;
    outcome.kind = ListingOutcome::Kind::kCancelled;
    return outcome;
  }
}

}  // namespace msgdecode::batch
