// A connected stream: the record of one connection, what it keeps for
// reading its file, and the file calls on it that report a failure by its
// system code. Nothing here ends the run: connections.h and run.h do that.
#ifndef MSGDECODE_RUNTIME_STREAM_H_
#define MSGDECODE_RUNTIME_STREAM_H_

#include <cstdint>

#include "runtime/platform.h"

namespace msgdecode {

struct Run;

// Bytes moved between a pipe or device and its lines in one system read or
// write.
inline constexpr std::int32_t kBlockSize = 8192;

// A disk listing is read through a buffer of kListingBufferSize bytes
// (320 KiB: room for 256 KiB read at a time after 64 KiB kept from the
// bytes before them); a pipe or device through one of 2 * kBlockSize.
inline constexpr std::int32_t kListingBufferSize = 327680;
// The program's own disk listing (the one connect_stream connects) has a
// larger buffer for the same reads (2,112 KiB): its window grows by them
// and moves its kept 64 KiB to the front only when the next read would not
// fit, once in eight reads rather than at every one.
inline constexpr std::int32_t kListingGrowthBufferSize =
    kListingBufferSize + 7 * (kListingBufferSize - 65536);

// A table on disk is written in blocks of at least kOutputBlockSize bytes
// that end at a line end: the block buffer of a disk file written to holds
// twice that, and goes out once a line has brought it to kOutputBlockSize
// bytes, or before a line that would not fit is stored. Only a line longer
// than the buffer is split across writes. A run stopped between two writes
// so leaves whole lines in the file, and the file sees few calls.
inline constexpr std::int32_t kOutputBlockSize = 65536;
inline constexpr std::int32_t kOutputBufferSize = 2 * kOutputBlockSize;

// A pipe opened for reading keeps the last kPipeHistory bytes taken from it,
// its kept history, so that a step back can go into them; further back fails
// with illegal_seek_code(). As the window never reads across a multiple of
// kBlockSize, a step back over up to kPipeHistory - kBlockSize bytes of lines
// (57,344) always finds them kept; over more than kPipeHistory, never.
inline constexpr std::int32_t kPipeHistory = 65536;

// A listing the library decompresses is read as a supplied source that
// keeps more: the last 1 MiB of its plain bytes, so that every block whose
// four lines come to at most 1 MiB reads as its plain text does from disk.
inline constexpr std::int32_t kDecompressedHistory = 1 << 20;

// The kept history: `capacity` bytes after the record in its allocation,
// holding the bytes from `start` on (0 for a pipe; a supplied source that
// seeks starts again at each seek beyond them). `received` counts every byte
// taken, `position` is where the next read starts (at most capacity before).
struct PipeHistory {
  std::int64_t received = 0;
  std::int64_t position = 0;
  std::int64_t start = 0;
  std::int32_t capacity = kPipeHistory;
  unsigned char* bytes = nullptr;
};

struct Connection;
class ListingRing;

// A read function of a source the caller supplies (a decompressor, a host
// program's file object): up to count bytes into buffer, *got their count,
// 0 only at the end of the data; a non-zero code is a failure, reported as
// a failure of the system call would be.
using ReadFunction = SystemCode (*)(void* context, void* buffer,
                                    std::int32_t count, std::int32_t* got);

// The seek function of a supplied source that can seek (a host program's
// seekable file object): its next read starts at byte `offset` of the data,
// counted from the first byte its reads gave; a non-zero code is a failure,
// reported as a failure of the system call would be.
using SeekFunction = SystemCode (*)(void* context, std::int64_t offset);

// The one interface a stream's bytes are read through, with one value per
// kind of source behind it (kDiskSource, kStreamSource, kSuppliedSource,
// and a threaded decoding's kRingSource and kRingCopySource,
// runtime/listing_ring.h). read gives up to count bytes from the source's
// position on; seek moves that position to an absolute byte offset.
struct ByteSource {
  SystemCode (*read)(Connection* stream, void* buffer, std::int32_t count,
                     std::int32_t* got);
  SystemCode (*seek)(Connection* stream, std::int64_t offset);
};

// A disk file through its handle: read_file (short only at its end) and
// seek_file.
extern const ByteSource kDiskSource;
// A pipe, FIFO, terminal or device: read_arrived (what has arrived; 0 bytes
// only at the end of the data), from the kept history first after a step
// back; a seek only within the history (seek_file when it keeps none).
extern const ByteSource kStreamSource;
// The caller's read function (Connection::supplied_read), read as a pipe
// is: kept history, a seek within it; one beyond it fails as on a pipe,
// unless the source can seek (Connection::supplied_seek), which then
// starts reading again there, as a disk file steps back.
extern const ByteSource kSuppliedSource;
// The source a stream over `stream` reads through: the one it was
// connected with (the disk kind for a record filled outside connect_stream
// as a disk file, the stream kind for any other).
const ByteSource* source_of(const Connection& stream);

// One connection. Its file handle, file name, block buffer (and a pipe's
// history) are owned by the record; the record is owned by its run's
// connection table from connect_stream until close_all_streams.
struct Connection {
  Run* run = nullptr;  // the run whose table holds it
  std::int32_t number = 0;
  char* file_name = nullptr;  // the name as the run takes names
  FileHandle handle = kNoFile;
  bool readable = false;
  bool writable = false;
  bool disk_file = false;
  // A pass-through connection (a console, pipe or device) gives every
  // written line to its file at once, not kept for a block.
  bool pass_through = false;
  // The first-write cut: an existing disk file keeps its old bytes until
  // the first block is written, and is then cut to what has been written.
  bool cut_pending = false;
  // The handle duplicates a descriptor the process was given (the table
  // named /dev/stdout, say): it is written where that descriptor stands and
  // in its append mode, never repositioned and never cut.
  bool own_descriptor = false;
  // A disk file of non-zero length whose last byte is not a line feed, found
  // at connection: a line feed is supplied after that byte when it is read.
  bool final_line_feed = false;
  std::int32_t tab_width = 8;      // of input lines: the run's setting
  unsigned char* block = nullptr;  // block_capacity bytes
  std::int32_t block_capacity = kBlockSize;
  SystemCode last_error = kSuccess;
  // A pipe opened for reading, or a supplied source: its history, in the
  // allocation of `block` after the block_capacity bytes of the buffer;
  // nullptr otherwise.
  PipeHistory* pipe_history = nullptr;
  // How the bytes are read: set by connect_stream (the disk or the stream
  // kind) and connect_supplied_stream; nullptr in a record filled by hand
  // (source_of decides).
  const ByteSource* source = nullptr;
  // A supplied source's read function, its seek function (nullptr for one
  // read once, as a pipe) and their context (kSuppliedSource).
  ReadFunction supplied_read = nullptr;
  SeekFunction supplied_seek = nullptr;
  void* supplied_context = nullptr;
  // The supplied read function may be called from any thread, one call at
  // a time (the library's decompressor over a listing it opened by name, a
  // caller's functions marked so, and a decompressor over those): a
  // threaded decoding may then read it from its ring's reader thread. supplied_bytes is the size of the file it
  // reads, when that is a disk file (-1 otherwise).
  bool supplied_any_thread = false;
  std::int64_t supplied_bytes = -1;
  // A worker's reader of the listing's ring (decoder/parallel_decode,
  // kRingCopySource): short_read is set when a read of it comes back short
  // (the ring has then met the end of the listing, a failed read, or bytes
  // it cannot take yet) and cleared by a seek.
  bool short_read = false;
  // The offset of the byte the source's next read gives, counted from its
  // first byte, kept by every kind of ByteSource (the read failure by
  // offset, set_read_fault_at, is told it): moved on by each read, set by
  // each seek that succeeds.
  std::int64_t read_offset = 0;
  // The ring a threaded decoding reads the listing into (runtime/
  // listing_ring.h), set by the ring for the listing's own stream and for
  // its workers' records: kRingSource and kRingCopySource read from it.
  ListingRing* ring = nullptr;

  // Output side: held bytes not yet written, the count of block buffers
  // written so far and the bytes they held.
  std::int32_t held_bytes = 0;
  std::int64_t blocks_written = 0;
  std::int64_t bytes_written = 0;
  std::int64_t start_offset = 0;
};

// Sizes the block buffer of a stream (block_capacity) by what the stream
// is: a disk listing read, a disk table written, or a pipe or device.
void size_block_buffer(Connection* stream, bool disk, bool output);

// Writes the block buffer's held bytes with one system write, performing
// the pending first-write cut of a disk file. The bytes leave the buffer
// whatever the outcome: failed bytes are never written again.
SystemCode write_held_bytes(Connection* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_STREAM_H_
