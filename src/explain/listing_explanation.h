// msgdecode-explain's account of one listing, from connecting it to the end
// of the listing or the stop of the run, in a run of its own whose
// diagnostic is kept instead of written: the one way a listing is explained,
// by msgdecode-explain and by the library.
#ifndef MSGDECODE_EXPLAIN_LISTING_EXPLANATION_H_
#define MSGDECODE_EXPLAIN_LISTING_EXPLANATION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "decoder/block_reader.h"
#include "explain/listing_account.h"
#include "explain/progress.h"
#include "explain/report.h"
#include "runtime/run.h"
#include "textio/compression_kind.h"
#include "textio/text_stream.h"

namespace msgdecode {

// How the reading of an explained listing stands.
enum class ExplanationState {
  kReading,       // more blocks to read
  kEnded,         // the listing was read to its end (or the report failed)
  kStopped,       // the run stopped inside a block; its records are given
  kCannotBeRead,  // a system failure: the listing cannot be read
  kCancelled,     // the stop check stopped the reading (stop().stopped_by)
};

// One listing explained block by block.
//   ListingExplanation explanation;
//   explanation.open("examples/listing.txt", 20, -1);  // true
//   explanation.start(&writer, false, nullptr);
//   explanation.read_to_end();  // the records of lines 20, 30 and 31
//   writer.summary(explanation.summary());  // 12 decoded, exit status 0
class ListingExplanation {
 public:
  ListingExplanation() = default;
  ListingExplanation(const ListingExplanation&) = delete;
  ListingExplanation& operator=(const ListingExplanation&) = delete;

  // Connects the listing as msgdecode connects it, except that a missing
  // one is not created; `name` must outlive the reading; `tab_width` -1 keeps
  // the program's rule (TABSIZE); `names_as_given` opens the name exactly as
  // given instead of by the command line's rule (run.h). False when it
  // cannot be connected, with the stop in stop() (state kCannotBeRead).
  bool open(const char* name, std::int32_t length, std::int32_t tab_width,
            bool names_as_given = false);
  // What may stop the reading from outside (Run::stop_check), set before
  // open: a stop ends the reading with state kCancelled (kCannotBeRead
  // from open), every record before it given, and stop().stopped_by set.
  void set_stop_check(StopCheck check, void* context, InterruptWake wake) {
    run_.stop_check = check;
    run_.stop_context = context;
    run_.stop_wake = wake;
  }
  // Set before open: each reading of the listing (the account's, and the
  // second one of a stopping block) is handed to `connected` with `context`
  // as soon as it is connected (Run::listing_connected): the library turns
  // a compressed listing into its text there. `context` must outlive the
  // explanation.
  void set_listing_connected(void (*connected)(Connection*, void*),
                             void* context) {
    run_.listing_connected = connected;
    run_.listing_connected_context = context;
  }
  // Set before open: the listing's first bytes are looked at as it is
  // connected, and read again by the account as msgdecode reads them.
  void look_for_compression() { set_listing_connected(note_compression, this); }
  // The kind of compressed data the listing begins as, once looked for;
  // kNone for any other listing:
  //   kGzip for a listing whose first bytes are 1f 8b
  CompressionKind compression_at_start() const { return compression_; }

  // The size of the listing in bytes when it is a disk file, otherwise -1.
  std::int64_t listing_size() const;

  // Records go to `writer`, decoded messages too when `list_decoded`;
  // `progress` (or nullptr) is advanced as the listing is read.
  void start(ReportWriter* writer, bool list_decoded, Progress* progress);

  // Accounts for the next block: true while the listing goes on. At the end
  // of the listing the run is ended. At a stop the progress line is cleared
  // and, unless it is a system failure, the stopping block's header line,
  // the lines with the header tag it consumed (read again from the start of
  // the listing when it is a disk file, in a run of its own) and the Stop
  // record go to the writer, and the summary's exit status becomes 255.
  bool read_next() { return read(false); }
  // The same up to the end of the listing or the stop.
  void read_to_end() { read(true); }

  ExplanationState state() const { return state_; }
  // True when the reading ended because memory ran out (a request the
  // system refused): a failure of the explaining, not a stop of msgdecode,
  // so that it is given as kCannotBeRead with no Stop record. A line too
  // long to gather at all is msgdecode's own stop.
  bool memory_ran_out() const { return memory_ran_out_; }
  // The stop of the run (kStopped, kCannotBeRead) and its diagnostic.
  const RunEnded& stop() const { return stop_; }
  const std::string& diagnostic() const { return diagnostic_; }
  // Lines, messages and reasons counted so far.
  Summary& summary() { return account_->summary(); }
  // The listing bytes consumed by the blocks read so far: those of
  // examples/listing.txt once it has been read to its end.
  std::int64_t bytes_consumed() const {
    return input_->listing_bytes(account_->bytes_consumed());
  }

 private:
  bool read(bool to_end);
  void account_for_stop();
  static void note_compression(Connection* listing, void* explanation);

  const char* name_ = nullptr;  // the caller's, kept as long as this
  std::int32_t name_length_ = 0;
  std::string diagnostic_;
  Run run_;
  std::optional<TextStream> input_;
  std::optional<MessageReader> reader_;
  std::optional<ListingAccount> account_;
  ReportWriter* writer_ = nullptr;
  Progress* progress_ = nullptr;
  std::int32_t tab_width_ = -1;
  bool names_as_given_ = false;
  bool disk_file_ = false;
  CompressionKind compression_ = CompressionKind::kNone;
  ExplanationState state_ = ExplanationState::kReading;
  bool memory_ran_out_ = false;
  RunEnded stop_;
};

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_LISTING_EXPLANATION_H_
