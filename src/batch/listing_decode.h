// One listing of msgdecode-batch decoded into its table: the listing read
// by the library (as msgdecode reads it; a compressed one as its text), its
// messages written in the format asked for, the table made whole under a
// temporary name and renamed over the table at the end, also when
// msgdecode stops on the listing (the table then holds the lines before
// the stop, as msgdecode's does).
#ifndef MSGDECODE_BATCH_LISTING_DECODE_H_
#define MSGDECODE_BATCH_LISTING_DECODE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "batch/command_line.h"
#include "batch/job_list.h"

namespace msgdecode::batch {

struct DecodeSettings {
  Format format = Format::kTable;
  std::int32_t threads = 1;  // Options::threads (0 the threaded default)
  bool count_not_decoded = false;  // -v: read with Options::not_decoded
  bool no_clobber = false;
  std::function<bool()> cancel;  // the run's stop, asked by the library
};

struct ListingOutcome {
  enum class Kind {
    kDecoded,    // read to its end, the table written
    kStopped,    // msgdecode stops on it: the table holds the lines before
    kFailed,     // it or its table could not be read or written
    kSkipped,    // -n and its table exists
    kCancelled,  // the run was stopped: the table left as it was
  };
  Kind kind = Kind::kDecoded;
  // The diagnostic after "msgdecode-batch: ", names shown on one line:
  // "a.txt:78: Illegal character in numeric input",
  // "missing.txt: No such file or directory"; empty when there is none.
  std::string diagnostic;
  std::int64_t messages = 0;
  // Header lines that gave no message (with count_not_decoded, for a
  // listing read by name).
  std::optional<std::int64_t> not_decoded;
};

// Decodes the listing of `job` into its table. *bytes_read follows the
// listing bytes read so far, for the progress line.
ListingOutcome decode_listing(const Job& job, const DecodeSettings& settings,
                              std::atomic<std::int64_t>* bytes_read);

// "NAME: TEXT" or, with a line, "NAME:LINE: TEXT", NAME shown on one line
// whatever its bytes (shown_text).
std::string diagnostic_text(const std::string& name, std::int64_t line,
                            const std::string& text);

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_LISTING_DECODE_H_
