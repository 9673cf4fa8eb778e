// The library's side of the decoder: a run of its own over one listing,
// giving its results one by one, and the program's two whole-file tasks
// (the decoded table, the JSON report of msgdecode-explain) with the failure
// kept for the caller instead of written to the standard error stream.
//
// This header names no type of the decoder's layers and is the only one the
// public face (msgdecode.cc) includes beside msgdecode.h: the two share the
// namespace msgdecode, and each keeps its own names.
#ifndef MSGDECODE_LIBRARY_LISTING_SOURCE_H_
#define MSGDECODE_LIBRARY_LISTING_SOURCE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace msgdecode::library {

inline constexpr int kSourceDateFields = 7;
inline constexpr int kSourceValues = 16;
inline constexpr int kSourceLineLength = 186;

// How a listing is read.
struct SourceOptions {
  // The tab width; -1 for the program's rule (TABSIZE, otherwise 8).
  std::int32_t tab_width = -1;
  // Also give the header lines that gave no message: msgdecode-explain's
  // account of the listing, on one thread.
  bool account = false;
  // The threads that decode a large disk listing: 0 for the program's rule,
  // 1 for one thread (an account is read on one thread whatever this says).
  std::int32_t threads = 0;
  // A test's setting of the threaded decoding (the run's parallel_test):
  // test_chunk_bytes > 0 puts a chunk edge every that many bytes of a
  // non-empty disk listing, test_threads > 0 stands for the program's rule.
  // The public face leaves both at 0.
  std::int64_t test_chunk_bytes = 0;
  std::int32_t test_threads = 0;
  // Asked before each read of the listing and every 50 ms while a read
  // waits: true stops the reading (SourceFailure::cancelled). Empty: never.
  std::function<bool()> cancel;
};

// A failure as the program would report it: the diagnostic's bytes and what
// they say, each taken from the stop (RunEnded), never read back from the
// bytes.
struct SourceFailure {
  std::string diagnostic;
  std::int32_t code = 0;
  // The diagnostic's message line as written, without "? " and its line
  // end ("Access Denied."); "" when cancelled.
  std::string message;
  // A failure of the operating system ("? System Error:").
  bool system_failure = false;
  int operation = 0;  // 0 none, 1 OPEN, 2 READ, 3 BACKSPACE, 4 WRITE
  int unit = 0;
  std::int64_t line = 0;   // the listing line of a stop in a read statement
  int system_error = 0;    // errno or GetLastError's value; 0 when none
  bool directory = false;  // the file of `unit` is a folder
  // The caller's cancel stopped the run; no diagnostic was written.
  bool cancelled = false;
};

struct SourceMessage {
  std::int64_t line = 0;
  std::int64_t last_line = 0;
  std::int32_t date[kSourceDateFields] = {};
  std::int32_t header_identifier = 0;
  float values[kSourceValues] = {};
};

// A header line with no message, as msgdecode-explain's account gives it;
// reason in the order of msgdecode-explain's reasons (lead-in, year, end,
// consumed, identifier, stop).
struct SourceNotDecoded {
  std::int64_t line = 0;
  int reason = 0;
  std::int64_t at_line = 0;
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  char found[2] = {};
  int found_length = 0;
  std::int32_t block_lines = 0;
};

enum class SourceStep { kMessage, kNotDecoded, kEnd, kFailure };

// One listing read result by result.
//   ListingSource source;
//   SourceFailure failure;
//   source.open("examples/listing.txt", {}, &failure);  // true
//   source.next(&message, &not_decoded, &failure);       // kMessage, line 4
class ListingSource {
 public:
  ListingSource();
  ~ListingSource();
  ListingSource(const ListingSource&) = delete;
  ListingSource& operator=(const ListingSource&) = delete;

  // Connects the listing for reading only, creating nothing: false with
  // *failure when that fails (a missing listing included).
  bool open(const std::string& listing, const SourceOptions& options,
            SourceFailure* failure);

  // The next result into *message or *not_decoded; kEnd at the end of the
  // listing and on every call after it; kFailure with *failure when the run
  // stops (after the records of a stop, when accounting), and on every call
  // after it with the same failure.
  SourceStep next(SourceMessage* message, SourceNotDecoded* not_decoded,
                  SourceFailure* failure);

  std::int64_t lines_read() const;
  std::int64_t bytes_consumed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// msgdecode's run over these two names, except that a missing listing is a
// failure and is not created: true at the end of the listing, otherwise
// false with *failure. Nothing goes to the standard error stream. The tab
// width, threads and cancel of `options` apply.
bool decode_table_file(const std::string& listing, const std::string& table,
                       const SourceOptions& options, SourceFailure* failure);

// The 186 characters of the table line for `message` into `text`; a
// header identifier that is missing, and a value that is not finite, are
// asterisks.
void format_source_line(const SourceMessage& message, bool header_missing,
                        char* text);

// The table line text[0..185] read back into *message (its date fields,
// header identifier and values) and *header_missing: false when it is not a
// table line.
bool read_source_line(const char* text, SourceMessage* message,
                      bool* header_missing);

// msgdecode-explain's report of the listing in JSON Lines (--json, and
// --all when `all`) into *report: true when it is complete, false with
// *failure when the listing cannot be read or the reading was cancelled.
// The tab width and cancel of `options` apply.
bool explain_report(const std::string& listing, bool all,
                    const SourceOptions& options, std::string* report,
                    SourceFailure* failure);

// The failure msgdecode reports for the operating system's error number
// `system_error` (errno, or GetLastError's value on Windows) met in
// `operation` (as in SourceFailure) on `unit`: its diagnostic, code and
// message line.
//   system_failure_of(ENOSPC, 4, 2, &failure): code 112, message "There is
//   not enough space on the disk.", diagnostic
//   "? System Error:\r\n? There is not enough space on the disk.\r\n"
//   "? WRITE(UNIT=2,...\n"
void system_failure_of(int system_error, int operation, int unit,
                       SourceFailure* failure);

}  // namespace msgdecode::library

#endif  // MSGDECODE_LIBRARY_LISTING_SOURCE_H_
