// The library's side of the decoder: a listing read result by result, and
// the program's two whole-file tasks (the decoded table, the JSON report of
// msgdecode-explain), each failure kept for the caller as an Error instead
// of written to the standard error stream.
//
// The results are the types of msgdecode.h themselves: the reader, the
// threaded engine and msgdecode-explain's account each fill the caller's
// Message or NotDecoded, and a failure is an Error made from the facts of
// the run's end. This header names no type of the decoder's layers, so
// that the public face (msgdecode.cc) includes nothing else.
#ifndef MSGDECODE_LIBRARY_LISTING_SOURCE_H_
#define MSGDECODE_LIBRARY_LISTING_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "msgdecode/msgdecode.h"

namespace msgdecode::library {

// What ListingSource::next gave.
enum class SourceStep { kMessage, kNotDecoded, kEnd };

// One listing read result by result, in listing order. open_listing picks
// the way the options call for: one thread's reader, the threaded engine's
// pull over a large disk listing, or (Options::not_decoded)
// msgdecode-explain's account on one thread.
//   std::unique_ptr<ListingSource> source =
//       open_listing("examples/listing.txt", {});
//   source->next(&message, &not_decoded);  // kMessage: message.line 4
class ListingSource {
 public:
  ListingSource() = default;
  virtual ~ListingSource() = default;
  ListingSource(const ListingSource&) = delete;
  ListingSource& operator=(const ListingSource&) = delete;

  // The next result into *message (kMessage) or *not_decoded (kNotDecoded,
  // only with Options::not_decoded); kEnd at the end of the listing and on
  // every call after it. When the reading stops it throws Error, or
  // Cancelled when Options::cancel stopped it: after every result before
  // the stop (with not_decoded, the records of the stop's block too), and
  // again on every later call.
  virtual SourceStep next(Message* message, NotDecoded* not_decoded) = 0;

  // Lines consumed so far.
  virtual std::int64_t lines_read() const = 0;
  // Listing bytes consumed so far.
  virtual std::int64_t bytes_consumed() const = 0;
  // msgdecode-explain's account (Options::not_decoded): the rest of its
  // report for the results given so far (Reader::explanation). Any other
  // source throws std::logic_error.
  virtual Explanation explanation() const;
};

// A test's setting of the threaded decoding, which the public Options do
// not carry: chunk_bytes > 0 puts a chunk edge every that many bytes of a
// non-empty disk listing, threads > 0 stands for the program's rule. The
// public face passes none.
//   {17, 4}: four threads for a listing of 17 bytes or more
struct ChunkSetting {
  std::int64_t chunk_bytes = 0;
  std::int32_t threads = 0;
};

// `listing` connected for reading only, creating nothing, to be read as
// `options` (and a test's `chunks`) ask. With Options::decompress (and not
// not_decoded), a listing whose first bytes are a compression magic reads
// on one thread as the text it decompresses to, keeping its last
// kDecompressedHistory bytes for stepping back. Throws Error when it cannot be
// connected (a missing listing included), Cancelled when options.cancel stops
// the connecting, and std::invalid_argument for a negative tab size or thread
// count.
std::unique_ptr<ListingSource> open_listing(const std::string& listing,
                                            const Options& options,
                                            const ChunkSetting& chunks = {});

// The read function of a listing the caller supplies (a decompressor, a
// Python file object): up to `count` bytes into `buffer` and their count
// into *got, 0 only at the end of the listing; a non-zero result is a
// failure, an operating-system error code of the kind Error::code holds.
using ListingRead = std::int32_t (*)(void* context, void* buffer,
                                     std::int32_t count, std::int32_t* got);
// Its seek function, for a listing that can seek: the next read starts at
// byte `offset` of the listing (counted from the first byte the reads
// gave); a non-zero result is a failure, as for ListingRead.
using ListingSeek = std::int32_t (*)(void* context, std::int64_t offset);

// The listing `read` gives (with `context`, which must outlive the source),
// named `name` in its errors, read on one thread as a pipe is: each read
// takes what the function gives, and the last 64 KiB are kept for stepping
// back over a block's lines, so a block whose lines come to more than that
// stops with "Illegal seek" as on a pipe; with a `seek` function such a
// step back seeks the listing instead, and every block reads as from disk.
// With Options::decompress, a listing whose first bytes are a compression
// magic reads as the text it decompresses to (through `read`, never
// seeking; its last kDecompressedHistory bytes kept), as open_listing
// reads a compressed file. The tab size and cancel of `options` apply;
// Options::not_decoded is refused with std::invalid_argument
// (msgdecode-explain's account reads files by name). With `any_thread`
// (the functions may be called from any thread, one call at a time) the
// threads of `options` (and a test's `chunks`) apply too, as to a pipe:
// the threaded engine's ring reads the functions on its own thread, and
// its decompressor, if any, likewise.
std::unique_ptr<ListingSource> open_listing_over(
    const std::string& name, ListingRead read, void* context,
    const Options& options, ListingSeek seek = nullptr,
    bool any_thread = false, const ChunkSetting& chunks = {});

// The public face's supplied listing (msgdecode.h's SuppliedListing, whose
// functions give the system's error numbers, turned here into system
// codes), read as open_listing_over reads, with its seek when it has one
// and threads when it is marked any_thread; a null read is refused with
// std::invalid_argument.
std::unique_ptr<ListingSource> open_supplied_listing(
    const SuppliedListing& listing, const Options& options,
    const ChunkSetting& chunks = {});

// msgdecode's run over these two names, except that a missing listing is a
// failure and is not created, and that with Options::decompress a
// compressed listing gives the table of its text; throws Error (or Cancelled) when it does not
// reach the end of the listing. Nothing goes to the standard error stream.
// The tab size, threads and cancel of `options` (and `chunks`) apply.
void decode_table_file(const std::string& listing, const std::string& table,
                       const Options& options, const ChunkSetting& chunks = {});

// The 186 characters of the table line for `message` into `text`; a
// header identifier that is missing, and a value that is not finite, are
// asterisks.
void format_table_text(const Message& message, bool header_missing, char* text);

// The table line text[0..185] read back into *message (its date fields,
// header identifier and values; the lines are left alone) and
// *header_missing: false when it is not a table line.
bool read_table_text(const char* text, Message* message, bool* header_missing);

// msgdecode-explain's report of the listing in JSON Lines (--json, and
// --all when `all`); throws Error when the listing cannot be read, Cancelled
// when options.cancel stopped the reading. The tab size and cancel of
// `options` apply.
std::string explain_report(const std::string& listing, bool all,
                           const Options& options);

// The facts of the failure msgdecode reports for the operating system's
// error number `system_error` (errno, or GetLastError's value on Windows)
// met in `operation` on `unit`.
//   system_failure_details(ENOSPC, ErrorOperation::kWrite, 2): code 112,
//   message "There is not enough space on the disk.", diagnostic
//   "? System Error:\r\n? There is not enough space on the disk.\r\n"
//   "? WRITE(UNIT=2,...\n"
ErrorDetails system_failure_details(int system_error, ErrorOperation operation,
                                    int unit);

}  // namespace msgdecode::library

#endif  // MSGDECODE_LIBRARY_LISTING_SOURCE_H_
