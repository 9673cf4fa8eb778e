#include "library/listing_source.h"

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/driver.h"
#include "decoder/message_record.h"
#include "decoder/parallel_decode.h"
#include "explain/listing_explanation.h"
#include "explain/report.h"
#include "explain/report_output.h"
#include "runtime/connections.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "runtime/run.h"
#include "textio/decompression.h"
#include "textio/text_stream.h"

namespace msgdecode::library {
namespace {

static_assert(kTableLineLength == kDecodedLineLength);
static_assert(static_cast<int>(ErrorOperation::kOpen) ==
                  static_cast<int>(Operation::kOpen) &&
              static_cast<int>(ErrorOperation::kRead) ==
                  static_cast<int>(Operation::kRead) &&
              static_cast<int>(ErrorOperation::kBackspace) ==
                  static_cast<int>(Operation::kBackspace) &&
              static_cast<int>(ErrorOperation::kWrite) ==
                  static_cast<int>(Operation::kWrite));

constexpr std::int32_t kListingUnit = 1;
constexpr SystemCode kAccessDenied = 5;
// The system's code for a request it does not support: a compressed listing
// of a kind this build cannot read.
constexpr SystemCode kNotSupported = 50;

void keep_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// The caller's cancel as a run's stop check: 1 when it asks to stop.
std::int32_t cancel_asked(void* cancel) {
  return (*static_cast<const std::function<bool()>*>(cancel))() ? 1 : 0;
}

// The tab width the options ask for; -1 for the program's rule.
std::int32_t tab_width_of(const Options& options) {
  if (!options.tabsize.has_value()) return -1;
  if (*options.tabsize < 0) {
    throw std::invalid_argument("msgdecode: tabsize must not be negative");
  }
  return static_cast<std::int32_t>(*options.tabsize);
}

// The threads the options ask for: 0 the default, n that many.
std::int32_t threads_of(const Options& options) {
  if (options.threads < 0) {
    throw std::invalid_argument("msgdecode: threads must not be negative");
  }
  return static_cast<std::int32_t>(options.threads);
}

// A run whose diagnostic goes to *diagnostic, with the tab width given (or
// the program's rule) and the threads asked for, creating no missing file,
// opening every name exactly as the caller gave it (dropping blanks is the
// command line's rule, and a caller's " data.txt" is not "data.txt"), and
// stopped by options.cancel when it has one (`options` must outlive the
// run). The caller may be on any thread, so a wait asks the cancel every
// slice.
void prepare_run(Run& run, std::string* diagnostic, const Options& options,
                 const ChunkSetting& chunks) {
  const std::int32_t tab_width = tab_width_of(options);
  run.threads = threads_of(options);
  run.parallel_test = {chunks.chunk_bytes, chunks.threads};
  run.diagnostics = keep_diagnostic;
  run.diagnostics_context = diagnostic;
  run.create_missing_files = false;
  run.names_as_given = true;
  if (tab_width >= 0) run.tab_width = tab_width;
  if (options.cancel) {
    run.stop_check = cancel_asked;
    run.stop_context = const_cast<std::function<bool()>*>(&options.cancel);
    run.stop_wake = InterruptWake::kPolled;
  }
}

// The same stop for an explanation (`options` outliving it).
void prepare_explanation(ListingExplanation& explanation,
                         const Options& options) {
  if (!options.cancel) return;
  explanation.set_stop_check(
      cancel_asked, const_cast<std::function<bool()>*>(&options.cancel),
      InterruptWake::kPolled);
}

// What the end of a run by `ended` says, with the diagnostic the run wrote.
// `names` are the names connected as units 1 and 2.
ErrorDetails details_of(const RunEnded& ended, const std::string& diagnostic,
                        const std::string* names, int name_count) {
  ErrorDetails details;
  details.diagnostic = diagnostic;
  details.code = ended.code;
  details.message = ended.message;
  details.system_failure = ended.system_failure;
  details.operation = static_cast<ErrorOperation>(ended.operation);
  details.unit = ended.unit;
  details.line = ended.system_failure ? 0 : ended.place.line;
  details.system_error = ended.system_error;
  if (ended.system_failure && ended.code == kAccessDenied &&
      ended.operation == Operation::kOpen && ended.unit >= 1 &&
      ended.unit <= name_count) {
    details.directory = names_folder(names[ended.unit - 1].c_str());
  }
  return details;
}

// How a reading that stopped short of the end of its listing ended, kept
// to be thrown again: the caller's cancel, or the Error of a failure.
class ReadingStop {
 public:
  void keep(const RunEnded& ended, const std::string& diagnostic,
            const std::string* names, int name_count) {
    cancelled_ = ended.stopped_by != 0;
    if (!cancelled_) {
      error_.emplace(details_of(ended, diagnostic, names, name_count));
    }
  }
  bool kept() const { return cancelled_ || error_.has_value(); }
  [[noreturn]] void raise() const {
    if (cancelled_) throw Cancelled();
    throw *error_;
  }

 private:
  bool cancelled_ = false;
  std::optional<Error> error_;
};

[[noreturn]] void raise_stop(const RunEnded& ended,
                             const std::string& diagnostic,
                             const std::string* names, int name_count) {
  ReadingStop stop;
  stop.keep(ended, diagnostic, names, name_count);
  stop.raise();
}

// The most bytes taken to tell a listing's kind (look_at_start): a pipe's
// first read, as its window would make it.
constexpr std::int32_t kFirstBytes = kBlockSize;

// A supplied read function that claims more bytes than it was asked for,
// or a negative count, gives none: its claim is a failure of the read, with
// the system's code for a device that cannot be read from (as stream.cc's
// supplied source reports it).
constexpr SystemCode kUnreadableSource = 30;

// The compressed bytes of a listing, read from its own handle when it was
// connected by name, through the caller's read function when it is
// supplied: a pipe's or a supplied listing's first bytes, taken to tell the
// kind, then what the pipe or the function gives; a disk file, which was
// stepped back to its start, from there. Decompressed, they are the
// listing's text.
class CompressedInput {
 public:
  CompressedInput(Connection* stream, const unsigned char* first,
                  std::int32_t count)
      : handle_(stream->handle),
        disk_(stream->disk_file),
        supplied_read_(stream->supplied_read),
        supplied_context_(stream->supplied_context),
        first_count_(disk_ ? 0 : count),
        decompressor_(read_compressed, this) {
    std::memcpy(first_, first, static_cast<std::size_t>(first_count_));
  }
  CompressedInput(const CompressedInput&) = delete;
  CompressedInput& operator=(const CompressedInput&) = delete;

  // The plain text as a ReadFunction: damaged data is the runtime stop of
  // its own, memory refused the run's usual out-of-memory stop.
  static SystemCode read_text(void* input, void* buffer, std::int32_t count,
                              std::int32_t* got) {
    auto* self = static_cast<CompressedInput*>(input);
    const SystemCode code = self->decompressor_.read(buffer, count, got);
    if (code == kDamagedData) return kDamagedCompressedData;
    if (code == kNoMemoryForDecompression) return kBufferAllocationFailed;
    return code;
  }

 private:
  static SystemCode read_compressed(void* input, void* buffer,
                                    std::int32_t count, std::int32_t* got) {
    auto* self = static_cast<CompressedInput*>(input);
    if (self->first_given_ < self->first_count_) {
      std::int32_t n = self->first_count_ - self->first_given_;
      if (n > count) n = count;
      std::memcpy(buffer, self->first_ + self->first_given_,
                  static_cast<std::size_t>(n));
      self->first_given_ += n;
      *got = n;
      return kSuccess;
    }
    if (self->supplied_read_ != nullptr) {
      *got = 0;
      const SystemCode code =
          self->supplied_read_(self->supplied_context_, buffer, count, got);
      if (code == kSuccess && (*got < 0 || *got > count)) {
        *got = 0;
        return kUnreadableSource;
      }
      return code;
    }
    return self->disk_ ? read_file(self->handle_, buffer, count, got)
                       : read_arrived(self->handle_, buffer, count, got);
  }

  FileHandle handle_;
  bool disk_;
  ReadFunction supplied_read_;
  void* supplied_context_;
  unsigned char first_[kFirstBytes] = {};
  std::int32_t first_count_;
  std::int32_t first_given_ = 0;
  Decompressor decompressor_;
};

// What a listing of `kind`, which this build cannot read, ends with: a
// system failure at the OPEN with the decompressor's sentence.
//   kXz: code 50, "? System Error:\r\n? This build cannot read xz data.\r\n"
//   "? OPEN(UNIT=1,...\n"
ErrorDetails unavailable_details(CompressionKind kind) {
  ErrorDetails details;
  details.code = kNotSupported;
  details.message = decompression_failure_text(kCompressionUnavailable, kind);
  details.system_failure = true;
  details.operation = ErrorOperation::kOpen;
  details.unit = kListingUnit;
  write_diagnostic(keep_diagnostic, &details.diagnostic, true,
                   details.message.c_str(), Operation::kOpen, kListingUnit);
  return details;
}

// The decompressed inputs of a listing's readings, one for each run that
// read it compressed, going after those runs (whose ends close the handles
// they read).
using CompressedInputs = std::vector<std::unique_ptr<CompressedInput>>;

// A listing connected by name (or supplied) that begins with a compression
// magic turned into a supplied source of its text, through a Decompressor
// over its own handle (or the caller's read function), kept in `inputs`
// (the CompressedInputs that outlive the run's reading); any other listing
// is left as it is. A kind this build cannot read ends the run and throws
// its Error. As a run's listing_connected.
void decompress_listing(Connection* stream, void* inputs) {
  unsigned char first[kFirstBytes];
  const std::int32_t count = look_at_start(
      stream, first, static_cast<std::int32_t>(kCompressionMagicBytes));
  const CompressionKind kind = compression_kind_of(
      reinterpret_cast<const char*>(first), static_cast<std::size_t>(count));
  if (kind == CompressionKind::kNone) return;
  if (!compression_available(kind)) {
    end_run(*stream->run);
    throw Error(unavailable_details(kind));
  }
  auto& kept = *static_cast<CompressedInputs*>(inputs);
  kept.push_back(std::make_unique<CompressedInput>(stream, first, count));
  // Read by name, the decompressor reads only the listing's own handle,
  // and a threaded decoding may read it from its ring's thread; so it may
  // over a caller's read function marked as callable from any thread.
  // Any other read function stays on the caller's thread.
  const bool by_name = stream->supplied_read == nullptr;
  const bool any_thread = by_name || stream->supplied_any_thread;
  std::int64_t size = -1;
  if (by_name && stream->disk_file) {
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    if (file_size(stream->handle, &size) != kSuccess) size = -1;
  }
  supply_connected_stream(stream, CompressedInput::read_text,
                          kept.back().get(), kDecompressedHistory);
  stream->supplied_any_thread = any_thread;
  stream->supplied_bytes = size;
}

// A listing connected in a run of its own, read by one thread's
// MessageReader: what the reader and the threaded pull (whose committer
// reads through the same reader) share. Made on the heap and never moved:
// the stream, the reader and the pull point into it.
// A listing with a `read` function (and maybe a `seek`) is that function's
// bytes, `listing` only its name, its functions callable from any thread
// when `any_thread`; otherwise the file of that name.
struct ConnectedListing {
  ConnectedListing(const std::string& listing, const Options& asked,
                   const ChunkSetting& chunks, ListingRead read = nullptr,
                   void* context = nullptr, ListingSeek seek = nullptr,
                   bool any_thread = false)
      : name(listing), options(asked) {
    prepare_run(run, &diagnostic, options, chunks);
    const RunInterruptCheck interrupt_check(run);
    const auto length = static_cast<std::int32_t>(name.size());
    try {
      Connection* stream =
          read != nullptr
              ? connect_supplied_stream(run, kListingUnit, name.data(), length,
                                        read, context, seek)
              : connect_stream(run, kListingUnit, name.data(), length);
      if (read != nullptr) stream->supplied_any_thread = any_thread;
      if (options.decompress) decompress_listing(stream, &compressed);
      input.emplace(stream);
    } catch (const RunEnded& ended_by) {
      raise_stop(ended_by, diagnostic, &name, 1);
    }
    reader.emplace(&*input, layouts);
  }
  ConnectedListing(const ConnectedListing&) = delete;
  ConnectedListing& operator=(const ConnectedListing&) = delete;

  // True once the listing has ended; throws the stop once it stopped.
  bool over() const {
    if (stop.kept()) stop.raise();
    return ended;
  }
  void note_lines(std::int64_t last_line) {
    if (last_line > lines_read) lines_read = last_line;
  }
  // The listing bytes consumed up to `consumed`, the reader's count.
  void note_position(std::int64_t consumed) {
    bytes_consumed = input->listing_bytes(consumed);
  }
  // The end of the listing, `consumed` bytes read: the run is over.
  SourceStep end(std::int64_t consumed) {
    note_position(consumed);
    end_run(run);
    ended = true;
    return SourceStep::kEnd;
  }
  [[noreturn]] void fail(const RunEnded& ended_by) {
    stop.keep(ended_by, diagnostic, &name, 1);
    stop.raise();
  }

  const std::string name;
  const Options options;  // its cancel is the run's stop check
  std::string diagnostic;
  // A compressed listing's input, read by the stream: made after the run
  // and gone after it.
  CompressedInputs compressed;
  Run run;
  std::optional<TextStream> input;
  ListingLayouts layouts;
  std::optional<MessageReader> reader;
  MessageRecord record;
  bool ended = false;
  ReadingStop stop;
  std::int64_t lines_read = 0;
  std::int64_t bytes_consumed = 0;
};

// A source over a connected listing, which counts its lines and bytes.
class ConnectedSource : public ListingSource {
 public:
  explicit ConnectedSource(std::unique_ptr<ConnectedListing> listing)
      : listing_(std::move(listing)) {}

  std::int64_t lines_read() const override { return listing_->lines_read; }
  std::int64_t bytes_consumed() const override {
    return listing_->bytes_consumed;
  }

 protected:
  std::unique_ptr<ConnectedListing> listing_;
};

// One thread's reader: each search of the listing in turn.
class ReaderSource final : public ConnectedSource {
 public:
  using ConnectedSource::ConnectedSource;

  SourceStep next(Message* message, NotDecoded*) override {
    ConnectedListing& listing = *listing_;
    if (listing.over()) return SourceStep::kEnd;
    const RunInterruptCheck interrupt_check(listing.run);
    try {
      for (;;) {
        const BlockResult& result = listing.reader->next(&listing.record);
        listing.note_lines(result.last_line);
        if (result.outcome == BlockOutcome::kEndOfInput) {
          return listing.end(result.bytes_consumed);
        }
        if (result.outcome == BlockOutcome::kMessage) {
          decode_message(result.first_line, result.last_line, listing.record,
                         message);
          listing.note_position(result.bytes_consumed);
          return SourceStep::kMessage;
        }
      }
    } catch (const RunEnded& ended) {
      listing.fail(ended);
    }
  }
};

// The threaded engine's pull over a large disk listing: the same searches
// with the same results, decoded ahead by its workers.
class PulledSource final : public ConnectedSource {
 public:
  // The pull, which reads through the listing's reader, goes first: the
  // listing is the base's.
  PulledSource(std::unique_ptr<ConnectedListing> listing, ParallelPull pull)
      : ConnectedSource(std::move(listing)), pull_(std::move(pull)) {}

  SourceStep next(Message* message, NotDecoded*) override {
    ConnectedListing& listing = *listing_;
    if (listing.over()) return SourceStep::kEnd;
    const RunInterruptCheck interrupt_check(listing.run);
    try {
      for (;;) {
        const PulledSearch& search = pull_.next(message);
        listing.note_lines(search.last_line);
        if (search.outcome == BlockOutcome::kEndOfInput) {
          return listing.end(search.bytes_consumed);
        }
        if (search.outcome == BlockOutcome::kMessage) {
          listing.note_position(search.bytes_consumed);
          return SourceStep::kMessage;
        }
      }
    } catch (const RunEnded& ended) {
      // A cancelled reading has its threads stopped now, not when the
      // source goes.
      if (ended.stopped_by != 0) pull_.stop();
      listing.fail(ended);
    }
  }

 private:
  ParallelPull pull_;
};

// The account's records, kept in listing order until they are taken; the
// entries are reused from block to block.
class RecordQueue final : public ReportRecords {
 public:
  RecordQueue() { entries_.reserve(16); }

  void not_decoded(const NotDecoded& record) override {
    Result& entry = add();
    entry.kind = Result::Kind::kNotDecoded;
    entry.not_decoded = record;
  }
  void decoded(const Message& record) override {
    Result& entry = add();
    entry.kind = Result::Kind::kMessage;
    entry.message = record;
  }

  // Where msgdecode stops: kept, given after the records before it.
  void stop(const Stop& record) override { stop_ = record; }

  bool empty() const { return taken_ == used_; }
  const Result& take() { return entries_[taken_++]; }
  const std::optional<Stop>& kept_stop() const { return stop_; }

 private:
  Result& add() {
    if (taken_ == used_) taken_ = used_ = 0;
    if (used_ == entries_.size()) entries_.emplace_back();
    return entries_[used_++];
  }

  std::vector<Result> entries_;
  std::size_t used_ = 0;
  std::size_t taken_ = 0;
  std::optional<Stop> stop_;
};

// msgdecode-explain's account, block by block: the messages and the header
// lines that gave none, in listing order. Made on the heap and never moved:
// the explanation points at its name, its cancel and its queue.
class AccountSource final : public ListingSource {
 public:
  AccountSource(const std::string& listing, const Options& options)
      : name_(listing), options_(options) {
    const std::int32_t tab_width = tab_width_of(options_);
    threads_of(options_);
    prepare_explanation(explanation_, options_);
    // Decompressed, the listing is explained as its text; otherwise as
    // msgdecode-explain explains it, the kind of compressed data it begins
    // as noted (explanation()).
    if (options_.decompress) {
      explanation_.set_listing_connected(decompress_listing, &compressed_);
    } else {
      explanation_.look_for_compression();
    }
    if (!explanation_.open(name_.data(),
                           static_cast<std::int32_t>(name_.size()), tab_width,
                           true)) {
      raise_stop(explanation_.stop(), explanation_.diagnostic(), &name_, 1);
    }
    explanation_.start(&writer_, true, nullptr);
  }

  SourceStep next(Message* message, NotDecoded* not_decoded) override {
    while (queue_.empty()) {
      if (ended_) return SourceStep::kEnd;
      if (stop_.kept()) {
        stop_given_ = queue_.kept_stop().has_value();
        stop_.raise();
      }
      read_block();
    }
    const Result& entry = queue_.take();
    if (entry.kind == Result::Kind::kMessage) {
      *message = entry.message;
      return SourceStep::kMessage;
    }
    *not_decoded = entry.not_decoded;
    return SourceStep::kNotDecoded;
  }
  std::int64_t lines_read() const override { return lines_read_; }
  std::int64_t bytes_consumed() const override { return bytes_consumed_; }

  // The stop only once next() has thrown it, after its block's records.
  Explanation explanation() const override {
    Explanation said;
    const CompressionKind kind = explanation_.compression_at_start();
    if (kind != CompressionKind::kNone) {
      said.compressed = compression_name(kind);
      append_compressed_text(kind, &said.compressed_text);
    }
    if (stop_given_) said.stop = queue_.kept_stop();
    said.summary = summary_;
    return said;
  }

 private:
  // The next block's records, queued; the end or the stop kept (the records
  // of a stop are queued before it is given).
  void read_block() {
    explanation_.read_next();
    summary_ = explanation_.summary();
    lines_read_ = summary_.lines_read;
    bytes_consumed_ = explanation_.bytes_consumed();
    switch (explanation_.state()) {
      case ExplanationState::kReading:
        break;
      case ExplanationState::kEnded:
        ended_ = true;
        break;
      case ExplanationState::kStopped:
      case ExplanationState::kCannotBeRead:
      case ExplanationState::kCancelled:
        stop_.keep(explanation_.stop(), explanation_.diagnostic(), &name_, 1);
        break;
    }
  }

  const std::string name_;
  const Options options_;
  // The inputs of a compressed listing's readings, going after them.
  CompressedInputs compressed_;
  RecordQueue queue_;
  ReportWriter writer_{&queue_};
  ListingExplanation explanation_;
  bool ended_ = false;
  ReadingStop stop_;
  // Whether the stop has been thrown, after every record before it.
  bool stop_given_ = false;
  Summary summary_;  // the account's, after the last block read
  std::int64_t lines_read_ = 0;
  std::int64_t bytes_consumed_ = 0;
};

// Returns 0 each time, so the ReportOutput over it records no failure and drops nothing.
std::int32_t append_report(void* context, const char* bytes,
                           std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

}  // namespace

Explanation ListingSource::explanation() const {
  throw std::logic_error(
      "msgdecode: the explanation needs Options::not_decoded");
}

namespace {

// The threaded engine's pull over `connected` when threads apply to it,
// otherwise one thread's reader.
std::unique_ptr<ListingSource> pulled_or_read(
    std::unique_ptr<ConnectedListing> connected) {
  ParallelPull pull;
  {
    const RunInterruptCheck interrupt_check(connected->run);
    if (!pull.start(*connected->reader, connected->layouts, &*connected->input,
                    &connected->record)) {
      return std::make_unique<ReaderSource>(std::move(connected));
    }
  }
  return std::make_unique<PulledSource>(std::move(connected), std::move(pull));
}

}  // namespace

std::unique_ptr<ListingSource> open_listing(const std::string& listing,
                                            const Options& options,
                                            const ChunkSetting& chunks) {
  if (options.not_decoded) {
    return std::make_unique<AccountSource>(listing, options);
  }
  return pulled_or_read(
      std::make_unique<ConnectedListing>(listing, options, chunks));
}

std::unique_ptr<ListingSource> open_listing_over(
    const std::string& name, ListingRead read, void* context,
    const Options& options, ListingSeek seek, bool any_thread,
    const ChunkSetting& chunks) {
  static_assert(std::is_same_v<ListingRead, ReadFunction>);
  static_assert(std::is_same_v<ListingSeek, SeekFunction>);
  if (options.not_decoded) {
    throw std::invalid_argument(
        "msgdecode: not_decoded needs a listing read by name");
  }
  auto connected = std::make_unique<ConnectedListing>(
      name, options, chunks, read, context, seek, any_thread);
  // A function for the caller's thread alone is read there, by one thread.
  if (!connected->input->connection->supplied_any_thread) {
    return std::make_unique<ReaderSource>(std::move(connected));
  }
  return pulled_or_read(std::move(connected));
}

namespace {

// The name a supplied listing's connection takes (it names nothing the
// caller sees: no diagnostic shows a listing's name).
constexpr char kSuppliedName[] = "supplied listing";

// The caller's functions of a SuppliedListing, their error numbers turned
// into the system codes a stream's source reports.
SystemCode read_caller(void* context, void* buffer, std::int32_t count,
                       std::int32_t* got) {
  const auto& listing = *static_cast<const SuppliedListing*>(context);
  const std::int32_t number = listing.read(listing.context, buffer, count, got);
  return number == 0 ? kSuccess : system_code_of(number);
}

SystemCode seek_caller(void* context, std::int64_t offset) {
  const auto& listing = *static_cast<const SuppliedListing*>(context);
  const std::int32_t number = listing.seek(listing.context, offset);
  return number == 0 ? kSuccess : system_code_of(number);
}

// A supplied listing's source, holding the caller's functions its stream
// reads through.
class SuppliedSource final : public ListingSource {
 public:
  SuppliedSource(const SuppliedListing& listing, const Options& options,
                 const ChunkSetting& chunks)
      : listing_(std::make_unique<SuppliedListing>(listing)),
        source_(open_listing_over(
            kSuppliedName, read_caller, listing_.get(), options,
            listing.seek != nullptr ? seek_caller : nullptr,
            listing.any_thread, chunks)) {}

  SourceStep next(Message* message, NotDecoded* not_decoded) override {
    return source_->next(message, not_decoded);
  }
  std::int64_t lines_read() const override { return source_->lines_read(); }
  std::int64_t bytes_consumed() const override {
    return source_->bytes_consumed();
  }

 private:
  // Goes after the source, whose stream reads through it.
  std::unique_ptr<SuppliedListing> listing_;
  std::unique_ptr<ListingSource> source_;
};

}  // namespace

std::unique_ptr<ListingSource> open_supplied_listing(
    const SuppliedListing& listing, const Options& options,
    const ChunkSetting& chunks) {
  if (listing.read == nullptr) {
    throw std::invalid_argument("msgdecode: a supplied listing needs a read");
  }
  return std::make_unique<SuppliedSource>(listing, options, chunks);
}

void decode_table_file(const std::string& listing, const std::string& table,
                       const Options& options, const ChunkSetting& chunks) {
  std::string diagnostic;
  // A compressed listing's input, going after the run.
  CompressedInputs compressed;
  Run run;
  prepare_run(run, &diagnostic, options, chunks);
  if (options.decompress) {
    run.listing_connected = decompress_listing;
    run.listing_connected_context = &compressed;
  }
  try {
    // As the program decodes, except that only the table may be created.
    decode_listing(run, listing.data(),
                   static_cast<std::int32_t>(listing.size()), table.data(),
                   static_cast<std::int32_t>(table.size()));
  } catch (const RunEnded& ended) {
    const std::string names[2] = {listing, table};
    raise_stop(ended, diagnostic, names, 2);
  }
}

void format_table_text(const Message& message, bool header_missing,
                       char* text) {
  MessageRecord record;
  std::memcpy(record.date, message.date, sizeof record.date);
  record.header_identifier = message.header_identifier;
  format_decoded_line(record, message.values, text);
  if (header_missing) {
    std::memset(text + kIdentifierColumn, '*', kIdentifierWidth);
  }
}

bool read_table_text(const char* text, Message* message, bool* header_missing) {
  MessageRecord record;
  const bool read =
      read_decoded_line(text, &record, message->values, header_missing);
  std::memcpy(message->date, record.date, sizeof message->date);
  message->header_identifier = record.header_identifier;
  return read;
}

std::string explain_report(const std::string& listing, bool all,
                           const Options& options) {
  const std::int32_t tab_width = tab_width_of(options);
  std::string report;
  // The inputs of a compressed listing's readings, going after them.
  CompressedInputs compressed;
  ListingExplanation explanation;
  prepare_explanation(explanation, options);
  // Decompressed, the listing is explained as its text; otherwise as
  // msgdecode-explain explains it, the kind of compressed data it begins as
  // said first.
  if (options.decompress) {
    explanation.set_listing_connected(decompress_listing, &compressed);
  } else {
    explanation.look_for_compression();
  }
  if (!explanation.open(listing.data(),
                        static_cast<std::int32_t>(listing.size()), tab_width,
                        true)) {
    raise_stop(explanation.stop(), explanation.diagnostic(), &listing, 1);
  }
  auto out = std::make_unique<ReportOutput>(append_report, &report);
  ReportWriter writer(ReportForm::kJsonLines, out.get());
  explanation.start(&writer, all, nullptr);
  if (explanation.compression_at_start() != CompressionKind::kNone) {
    writer.compressed(explanation.compression_at_start());
  }
  explanation.read_to_end();
  if (explanation.state() == ExplanationState::kCannotBeRead ||
      explanation.state() == ExplanationState::kCancelled) {
    raise_stop(explanation.stop(), explanation.diagnostic(), &listing, 1);
  }
  writer.summary(explanation.summary());
  out->flush();
  return report;
}

ErrorDetails system_failure_details(int system_error, ErrorOperation operation,
                                    int unit) {
  ErrorDetails details;
  const SystemCode code = system_code_of(system_error);
  details.directory = error_names_folder(system_error);
  details.code = code;
  details.message = failure_message(code);
  details.system_failure = !is_runtime_code(code);
  write_diagnostic(keep_diagnostic, &details.diagnostic, details.system_failure,
                   details.message.c_str(), static_cast<Operation>(operation),
                   unit);
  details.operation = operation;
  details.unit = unit;
  details.system_error = system_error;
  return details;
}

}  // namespace msgdecode::library
