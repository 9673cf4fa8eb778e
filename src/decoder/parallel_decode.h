// Threaded decoding of a large disk listing or of a pipe's, byte for byte
// the table, the diagnostic and the status of one thread.
//
// The contract. For every listing not changed during the run, the table,
// the diagnostic (stderr) and the exit status are one thread's, byte for
// byte. A read of the listing that fails is defined by the byte offset it
// fails at (set_read_fault_at): the diagnostic is one thread's for that
// offset, and the table one thread's or a prefix of it ending with a whole
// line. The main thread's opens, writes, closes and allocations are one
// thread's, call for call. A run never mixes two versions of a listing:
// every byte the workers and the main thread decode comes from the one read
// of it the ring made (only a step back beyond what the ring still holds
// reads the file again, as one thread's step back does).
//
// The listing is read once, in order, by a reader thread of a ListingRing
// (runtime/listing_ring.h) through the connection's own source, into a
// bounded ring of large buffers; the main thread's stream reads those bytes
// through the ring with one thread's window (a pipe's: its kept history
// too, so that a step back beyond it stops where one thread's stops). A
// pipe's size is not known: its chunks go on until the ring meets the end,
// its workers start once kParallelThreshold bytes have come, a chunk no
// worker took is the committer's own, and while the committer waits for a
// worker's chunk no worker waits for a byte that has not come, so that a
// live feed's lines are decoded as they arrive. The listing is cut into chunks
// at line starts. Worker threads each decode a chunk from its first line
// on, taken as a search line, reading the chunk's bytes from the ring, and
// never open or read the listing: each keeps the finished decoded lines of
// its chunk and a record of where each of its searches began, what it
// consumed and what it carries on (the header identifier). The committer,
// the main thread, follows the true sequence of searches through its own
// stream, chunk after chunk in order: where the true sequence reaches a
// point where a worker began a search, the worker's searches from there on
// are the true ones, and the committer takes their lines and moves its
// stream past them; everywhere else (before a worker's searches meet the
// true sequence, after a worker stopped, wherever taking a worker's search
// would change what the committer asks of the system: a layout not yet
// translated, lines beyond its window, a gathered line larger than its
// own) it decodes on itself. A worker's stop (a diagnostic, a failed
// allocation of its own, bytes the ring cannot take yet, the end of the
// listing) only ends its record; the committer meets the stop itself when
// the true sequence gets there. Should the committer itself be refused
// memory, it stops the workers and the ring's reader, gives their memory
// back and decodes the rest of the listing on its own, reading it through
// its original source, so that the workers' memory never ends a run that
// one thread completes.
//
// The memory the threads add to one thread's peak is bounded, whatever the
// listing and however many threads are asked for: at most 10 chunks' slots
// (8 busy, 2 more) of 2 MiB of decoded lines and 8,192 entries of 80 bytes
// (640 KiB) each, 26.25 MiB; the 16 buffers of 1 MiB of the ring, 16 MiB;
// a gathered line of at most 2 MiB and a window of 320 KiB for each of the
// 8 workers that decode a chunk at once, 18.5 MiB: 60.75 MiB in all, under
// 64 MiB. (Before the caps were 3 MiB of lines and 16,384 entries a chunk:
// some 76 MiB.)
#ifndef MSGDECODE_DECODER_PARALLEL_DECODE_H_
#define MSGDECODE_DECODER_PARALLEL_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder/block_reader.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode {

// A disk listing of at least this many bytes is decoded with threads, and
// a pipe's workers start once this many bytes have come; each chunk is
// about kChunkBytes long (it starts at the first line start at or after
// its nominal edge).
inline constexpr std::int64_t kParallelThreshold = std::int64_t{2} << 20;
inline constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;

// The stack of a worker's thread. A worker's deepest call (a search that
// reads, checks and decodes a block, through the statements' walk, or
// unwinds from a stop) uses under 10 KiB of it (9,384 bytes at most where
// parallel_decode_test measures it); the size keeps a wide margin over
// that, and more where the sanitizers' frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStackBytes = std::size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr std::size_t kWorkerStackBytes = std::size_t{4} << 20;
#else
inline constexpr std::size_t kWorkerStackBytes = std::size_t{256} << 10;
#endif
#else
inline constexpr std::size_t kWorkerStackBytes = std::size_t{256} << 10;
#endif

// Threads by default: the processors the process may use, at most this
// many; MSGDECODE_THREADS may ask for up to kMostThreads.
inline constexpr std::int32_t kDefaultMostThreads = 8;
inline constexpr std::int32_t kMostThreads = 64;

// The number of threads that decode a listing: MSGDECODE_THREADS when it is
// a non-empty string of digits of value 1 or more (a larger value than 64
// is taken as 64), otherwise the processors the process may use, at most 8.
// 1 is the single-threaded run.
//   MSGDECODE_THREADS=3 -> 3; =0, ="", ="two" or unset on 12 processors
//   -> 8; =1000 -> 64
std::int32_t decode_threads();

// Decodes the whole listing on `input` into `output` with threads and ends
// the run (end_run; a failure ends it by its diagnostic as one thread
// would), giving true. `reader` reads `input` with `layouts`, and
// `table_layout` writes the decoded lines: the driver's own, which the
// committer uses where it decodes itself; `record` is the run's message
// record. The threads: input's run.threads when it is 1 or more (at most
// kMostThreads), otherwise the threads of run.parallel_test, otherwise
// decode_threads().
// Gives false, having written nothing, when threads do not apply: one
// thread, a listing that is neither a disk file, a pipe or named pipe nor
// a supplied source that may be read from any thread (the library's
// decompressor over a listing it opened by name, read as a pipe is): a
// terminal, a device, a caller's supplied listing; a disk listing below
// the threshold, a compressed disk file below a quarter of it, or no
// thread could be started (the stream then reads on from where it
// stands). Only the calls of a worker, and those made for the workers (the
// ring's buffers and thread), may fail without ending the run; their
// failure costs speed only. The ring's reads are the listing's reads: a
// failure of one ends the run where the main thread's read meets it.
bool decode_in_parallel(MessageReader& reader, const ListingLayouts& layouts,
                        KeptLayout& table_layout, TextStream* input,
                        TextStream* output, MessageRecord* record);

// One search of the listing as a threaded pull gives it: what one thread's
// MessageReader::next gives of it (the outcome, the last line consumed, the
// bytes consumed). A message itself goes to the caller's Message.
struct PulledSearch {
  BlockOutcome outcome = BlockOutcome::kEndOfInput;
  std::int64_t last_line = 0;
  std::int64_t bytes_consumed = 0;
};

// The listing's searches one by one with threads, each as one thread's
// search gives it, through the same engine as decode_in_parallel: the
// workers keep decoded messages instead of table lines.
//   ParallelPull pull;
//   if (pull.start(reader, layouts, &input, &record)) {
//     pull.next(&message);  // the first search: kMessage, message.line 4
//   }
class ParallelPull {
 public:
  ParallelPull();
  ~ParallelPull();
  ParallelPull(ParallelPull&&) noexcept;
  ParallelPull& operator=(ParallelPull&&) noexcept;

  // Starts the workers for the listing on `input`, which `reader` reads
  // with `layouts` into `record`, giving true; false, the stream where it
  // stood, when threads do not apply (as for decode_in_parallel, the threads
  // taken from input's run). Call next() only after true.
  bool start(MessageReader& reader, const ListingLayouts& layouts,
             TextStream* input, MessageRecord* record);

  // The next search of the true sequence; kEndOfInput at the end of the
  // listing (the run is not ended). A message goes to *message, as
  // decode_message gives it for one thread's search (its lines, date
  // fields, header identifier and decoded values); any other outcome leaves
  // *message as it was. A stop unwinds out of it (RunEnded), where one
  // thread stops.
  const PulledSearch& next(Message* message);

  // Stops and joins the workers now (a cancelled reading); next() may not
  // be called after it.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_PARALLEL_DECODE_H_
