// The ring: the listing read once, in order, for a threaded decoding
// (decoder/parallel_decode) by a reader thread through the source it was
// connected with, kRingBuffer bytes a read into kRingBuffers buffers. Its
// stream reads the same bytes at the same offsets through kRingSource,
// workers by offset through kRingCopySource (a short read, ending their
// record, for bytes the ring cannot take yet). The how: docs/performance.md.
#ifndef MSGDECODE_RUNTIME_LISTING_RING_H_
#define MSGDECODE_RUNTIME_LISTING_RING_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/platform.h"
#include "runtime/stream.h"

namespace msgdecode {

// The ring: kRingBuffers buffers of kRingBuffer bytes, allocated as the
// reader first fills them.
inline constexpr std::int32_t kRingBuffer = 1 << 20;
inline constexpr std::int32_t kRingBuffers = 16;

// The holders of bytes a worker may read: one per worker.
inline constexpr std::int32_t kRingHolders = 64;

// The ends of the original source's reads a supplied source's stream keeps
// to, at most this many ahead of the stream (see ListingRing).
inline constexpr std::int32_t kRingReadEnds = 1024;

class ListingRing {
 public:
  // A ring for the disk listing on `listing`, not started.
  explicit ListingRing(Connection* listing);
  // Stops the reader and gives the connection its own source back.
  ~ListingRing();
  ListingRing(const ListingRing&) = delete;
  ListingRing& operator=(const ListingRing&) = delete;

  // Starts the reader thread (its calls are a worker's: what it is refused
  // costs speed only) and points the connection at the ring; false, having
  // changed nothing, when the thread or the first buffer cannot be had.
  // Then the connection's stream reads through kRingSource.
  bool start();

  // The source the connection was read through before the ring.
  const ByteSource* original() const { return original_; }

  // Stops and joins the reader. A disk file's stream then reads on through
  // the original source from where it stands; any other source stands
  // after the bytes the ring holds. Called before the run closes its
  // connections, and by the destructor.
  void stop();

  // Stops the reader and gives back what memory it can (the main thread is
  // refused memory). A disk file's buffers all go: the stream reads on
  // through the original source, as a step back reads the file again. A
  // source read once (a pipe, a decompressor) cannot give its bytes again:
  // the buffers that hold those the stream has not read, and those behind
  // it that a step back within the source's history may reach, stay (the
  // rest go, and each of them once the stream has passed it); the stream
  // reads them, a failure or the end the reader met included, then reads
  // on from the source. Workers may no longer read.
  void give_back();

  // What a worker `holder` may read: bytes from `offset` on stay in the
  // ring while it holds them (INT64_MAX holds none). Bytes before every
  // holder's and behind the stream's reads are let go.
  void hold(std::int32_t holder, std::int64_t offset);

  // Wakes every worker waiting for bytes, for good: their reads come back
  // short from now on.
  void cancel_waits();

  // A worker's read from before `below` waits for no byte: it gets what
  // has come (the main thread waits for a worker's chunk of a live feed);
  // 0 lets them wait again.
  void hurry(std::int64_t below);

  // Waits until `bytes` bytes have come, giving true; false when the
  // listing ended before them or the waits were cancelled.
  bool wait_until_brought(std::int64_t bytes);

  // The bytes the reader has brought so far, and whether it met the end of
  // the listing (then they are all of it).
  std::int64_t brought(bool* at_end);

  // Up to `count` bytes from `offset` into `buffer` for a worker: *got of
  // them; fewer only at the listing's end, where a read failed, or where
  // the bytes cannot come before the stream moves on (a worker waits only
  // for bytes the ring can take as it stands). False when the bytes at
  // offset are no longer held.
  bool copy(std::int64_t offset, void* buffer, std::int32_t count,
            std::int32_t* got);

  // The offset of the first line feed in [from, to), waiting for the bytes
  // as copy does: 1 found (*at), 0 none there, -1 the bytes cannot be had.
  int find_line_feed(std::int64_t from, std::int64_t to, std::int64_t* at);

  // The stream's read and seek (kRingSource).
  SystemCode stream_read(void* buffer, std::int32_t count, std::int32_t* got);
  SystemCode stream_seek(std::int64_t offset);

 private:
  void run_reader();
  bool reader_may_go(std::int64_t next) const;
  SystemCode read_source(std::int64_t offset, unsigned char* into,
                         std::int32_t count, std::int32_t* got);
  void read_one_buffer(std::int64_t at, unsigned char* into,
                       std::int32_t count);
  void let_go();
  void release_unheld();
  bool available(std::int64_t offset, std::int32_t count, bool worker,
                 std::unique_lock<std::mutex>& lock);
  void copy_out(std::int64_t offset, unsigned char* into, std::int32_t count);
  SystemCode read_again(std::unique_lock<std::mutex>& lock, void* buffer,
                        std::int32_t count, std::int32_t* got);
  SystemCode give_held(std::int64_t offset, void* buffer, std::int64_t have,
                       std::int32_t* got);
  bool wait_published(std::unique_lock<std::mutex>& lock,
                      const std::function<bool()>& ready);
  SystemCode stream_read_arrived(void* buffer, std::int32_t count,
                                 std::int32_t* got);

  Connection* const listing_;
  const ByteSource* const original_;
  const bool disk_;
  Thread reader_;
  bool started_ = false;

  std::mutex mutex_;
  std::condition_variable published_;  // bytes came, or the reader ended
  std::condition_variable let_go_;     // a buffer was let go, or stop
  unsigned char* buffers_[kRingBuffers] = {};
  // Bytes [oldest_, filled_) are held; the reader is done at the end, at a
  // failure (failure_ its code), when refused a buffer, or when stopped.
  std::int64_t oldest_ = 0;
  std::int64_t filled_ = 0;
  bool at_end_ = false;
  SystemCode failure_ = kSuccess;
  bool reader_done_ = false;
  bool stopping_ = false;
  bool waits_cancelled_ = false;
  // give_back was called: the buffers let go are given back too.
  bool given_back_ = false;
  std::int64_t hurried_below_ = 0;
  // The reader's waits on a pipe ask this every slice: a stop ends them.
  std::atomic<bool> reader_stop_{false};
  std::int64_t holds_[kRingHolders];
  // The stream's next byte, and the furthest byte it has read.
  std::int64_t stream_offset_ = 0;
  std::int64_t stream_end_ = 0;
  // The original source is read by one side at a time.
  std::mutex source_mutex_;
  // A supplied source's: the ends of the reader's reads the stream has not
  // passed, in order (read_ends_first_ the oldest, read_end_count_ of them;
  // read_ends_lost_ once more came than they could hold).
  const bool supplied_;
  std::int64_t read_ends_[kRingReadEnds] = {};
  std::int32_t read_ends_first_ = 0;
  std::int32_t read_end_count_ = 0;
  bool read_ends_lost_ = false;
  void note_read_end(std::int64_t end);
  std::int64_t read_end_after(std::int64_t offset);
};

// The stream's source over the ring (Connection::ring).
extern const ByteSource kRingSource;
// A worker's source over the ring (Connection::ring): from read_offset on;
// short_read set when a read comes back short, cleared by a seek.
extern const ByteSource kRingCopySource;

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_LISTING_RING_H_
