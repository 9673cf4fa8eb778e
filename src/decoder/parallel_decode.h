// Threaded decoding of a large listing with one thread's table, diagnostic
// and status, byte for byte (a read that fails, by its offset: one thread's
// diagnostic, its table or a prefix of whole lines). Workers decode chunks of
// the ring ahead; the committer, the main thread, follows the true sequence
// and takes their lines where it meets them, so its calls are one thread's.
// How, and the bound of the memory: docs/performance.md, "Threads".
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

// Decodes the listing on `input` into `output` with threads and ends the run
// (a failure by its diagnostic, as one thread would), giving true; `reader`,
// `layouts`, the driver's `table_layout` and `record` serve where the
// committer decodes itself. Threads: input's run.threads, else those of
// run.parallel_test, else decode_threads(). False, nothing written, the
// stream where it stood, when threads do not apply (docs/performance.md).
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
