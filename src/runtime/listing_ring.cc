#include "runtime/listing_ring.h"

#include <chrono>
#include <cstring>

#include "runtime/run.h"

namespace msgdecode {
namespace {

constexpr std::int64_t kNoHold = INT64_MAX;

// What a worker is told of bytes it may not read: the system's code for a
// device that cannot be read from, as a supplied source's bad claim.
constexpr SystemCode kNotHeld = 30;

std::int64_t buffer_start(std::int64_t offset) {
  return offset / kRingBuffer * kRingBuffer;
}

// The run closes its connections: the reader, which reads through the
// listing's handle, stops first.
void stop_before_closing(void* ring) {
  static_cast<ListingRing*>(ring)->stop();
}

constexpr std::int64_t kSuppliedPublish = kRingBuffer;

// A supplied source's read is asked what one thread's window asks: the
// bytes up to the next multiple of kBlockSize (a decompressor's stop on
// damaged data, after the text it made, falls where one thread's does).
std::int32_t supplied_piece(std::int64_t at, std::int32_t left) {
  const auto piece = static_cast<std::int32_t>(kBlockSize - at % kBlockSize);
  return piece < left ? piece : left;
}

}  // namespace

ListingRing::ListingRing(Connection* listing)
    : listing_(listing),
      original_(source_of(*listing)),
      disk_(listing->disk_file),
      supplied_(original_ == &kSuppliedSource) {
  for (std::int64_t& hold : holds_) hold = kNoHold;
  stream_offset_ = listing->read_offset;
  stream_end_ = stream_offset_;
  oldest_ = buffer_start(stream_offset_);
  filled_ = stream_offset_;
}

ListingRing::~ListingRing() {
  stop();
  const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
  for (unsigned char*& buffer : buffers_) {
    release_memory(buffer);
    buffer = nullptr;
  }
}

bool ListingRing::start() {
  const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
  buffers_[(oldest_ / kRingBuffer) % kRingBuffers] =
      static_cast<unsigned char*>(allocate_memory(kRingBuffer));
  if (buffers_[(oldest_ / kRingBuffer) % kRingBuffers] == nullptr) {
    return false;
  }
  reader_.body = [](void* ring) {
    static_cast<ListingRing*>(ring)->run_reader();
  };
  reader_.context = this;
  if (start_thread(&reader_, std::size_t{1} << 20) != kSuccess) return false;
  started_ = true;
  listing_->ring = this;
  Run& run = *listing_->run;
  run.before_closing = stop_before_closing;
  run.before_closing_context = this;
  return true;
}

void ListingRing::stop() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waits_cancelled_ = true;
  }
  reader_stop_ = true;
  let_go_.notify_all();
  published_.notify_all();
  join_thread(&reader_);
  started_ = false;
  // A disk file goes on from where the stream stands; any other source
  // stands where the reader stopped, after the bytes the ring holds.
  if (disk_) {
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    if (listing_->read_offset != stream_offset_) {
      static_cast<void>(original_->seek(listing_, stream_offset_));
    }
  }
  Run& run = *listing_->run;
  if (run.before_closing_context == this) {
    run.before_closing = nullptr;
    run.before_closing_context = nullptr;
  }
}

void ListingRing::give_back() {
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::int64_t& hold : holds_) hold = kNoHold;
  given_back_ = true;
  if (disk_) {
    // Nothing held: the reads, a failure or the end included, are the
    // original source's again.
    oldest_ = stream_offset_;
    filled_ = stream_offset_;
    at_end_ = false;
    failure_ = kSuccess;
    read_end_count_ = 0;
  } else if (stream_end_ > filled_) {
    // The stream reads and steps back through the source itself already.
    oldest_ = filled_;
  } else {
    // The bytes the source gave the reader come only from the ring: those
    // the stream has not read, and those behind it a step back may reach.
    const std::int64_t kept = listing_->pipe_history->capacity;
    if (stream_end_ - kept > oldest_) oldest_ = stream_end_ - kept;
  }
  reader_done_ = true;
  release_unheld();
}

// Gives back the buffers that hold no byte of [oldest_, filled_).
void ListingRing::release_unheld() {
  bool held[kRingBuffers] = {};
  for (std::int64_t start = buffer_start(oldest_); start < filled_;
       start += kRingBuffer) {
    held[(start / kRingBuffer) % kRingBuffers] = true;
  }
  const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
  for (std::int32_t i = 0; i < kRingBuffers; ++i) {
    if (held[i]) continue;
    release_memory(buffers_[i]);
    buffers_[i] = nullptr;
  }
}

void ListingRing::hold(std::int32_t holder, std::int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  holds_[holder] = offset;
  if (offset == kNoHold) let_go();
}

void ListingRing::hurry(std::int64_t below) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hurried_below_ = below;
  }
  if (below > 0) published_.notify_all();
}

bool ListingRing::wait_until_brought(std::int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  published_.wait(lock, [&] {
    return filled_ >= bytes || reader_done_ || waits_cancelled_;
  });
  return filled_ >= bytes;
}

std::int64_t ListingRing::brought(bool* at_end) {
  std::lock_guard<std::mutex> lock(mutex_);
  *at_end = at_end_ || failure_ != kSuccess;
  return filled_;
}

void ListingRing::cancel_waits() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_cancelled_ = true;
  }
  published_.notify_all();
}

// Lets go of the buffers before every holder's bytes and before the
// stream's furthest read less one buffer (a step back goes into it). Once
// the ring is given back, their memory goes too, and all of it once the
// stream has read past the ring's bytes (it then reads and steps back
// through the source).
void ListingRing::let_go() {
  std::int64_t keep = stream_end_ - kRingBuffer;
  for (const std::int64_t hold : holds_) {
    if (hold < keep) keep = hold;
  }
  bool freed = false;
  while (oldest_ + kRingBuffer <= buffer_start(keep) &&
         oldest_ + kRingBuffer <= buffer_start(filled_)) {
    oldest_ += kRingBuffer;
    freed = true;
  }
  if (given_back_ && stream_end_ > filled_ && oldest_ < filled_) {
    oldest_ = filled_;
    freed = true;
  }
  if (given_back_ && freed) release_unheld();
  if (freed) let_go_.notify_all();
}

bool ListingRing::reader_may_go(std::int64_t next) const {
  return stopping_ || buffer_start(next) <
                          oldest_ + std::int64_t{kRingBuffers} * kRingBuffer;
}

void ListingRing::note_read_end(std::int64_t end) {
  if (!supplied_ || read_ends_lost_) return;
  if (read_end_count_ == kRingReadEnds) {
    read_ends_lost_ = true;
    return;
  }
  read_ends_[(read_ends_first_ + read_end_count_) % kRingReadEnds] = end;
  ++read_end_count_;
}

// The end of the reader's read that holds the byte at `offset` (a supplied
// source's, while the ends are kept), otherwise what has come; ends before
// it are let go (the stream reads on from there).
std::int64_t ListingRing::read_end_after(std::int64_t offset) {
  while (read_end_count_ > 0 && read_ends_[read_ends_first_] <= offset) {
    read_ends_first_ = (read_ends_first_ + 1) % kRingReadEnds;
    --read_end_count_;
  }
  if (!supplied_ || read_ends_lost_ || read_end_count_ == 0) return filled_;
  return read_ends_[read_ends_first_];
}

// The original source's read of up to `count` bytes at `offset`, moved
// there first.
SystemCode ListingRing::read_source(std::int64_t offset, unsigned char* into,
                                    std::int32_t count, std::int32_t* got) {
  std::lock_guard<std::mutex> source_lock(source_mutex_);
  if (listing_->read_offset != offset) {
    if (SystemCode code = original_->seek(listing_, offset)) return code;
  }
  return original_->read(listing_, into, count, got);
}

// Reads `count` bytes at offset `at` of the listing into `into`: what the
// original source gives, published as it comes; a failed read is tried
// again over half as many bytes, so that a failure is met at its byte.
void ListingRing::read_one_buffer(std::int64_t at, unsigned char* into,
                                  std::int32_t count) {
  std::int32_t unpublished = 0;  // a supplied source's bytes read, not told
  std::int32_t asked = count;
  std::int32_t done = 0;
  while (done < count) {
    if (supplied_) {
      asked =
          supplied_piece(at + done + unpublished, count - done - unpublished);
    }
    std::int32_t got = 0;
    const SystemCode code = read_source(at + done + unpublished,
                                        into + done + unpublished, asked, &got);
    // A supplied source's whole pieces are published kSuppliedPublish bytes
    // at a time: each publication wakes every waiting worker.
    if (supplied_ && code == kSuccess && got == asked &&
        done + unpublished + got < count &&
        (at + done + unpublished + got) % kSuppliedPublish != 0) {
      unpublished += got;
      continue;
    }
    // The bytes of the earlier whole pieces come before this read's.
    const std::int32_t earlier = unpublished;
    unpublished = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // A read the stop cut short (a pipe's wait for bytes) is no failure of
    // the listing: the source reads on from there for the stream.
    const bool cut_short = code != kSuccess && stopping_;
    // A supplied source's failure is its own, not one of a byte: read again,
    // it might give what one thread's stop never read.
    if (code != kSuccess && asked > 1 && !supplied_ && !cut_short) {
      asked /= 2;
      continue;
    }
    if (code != kSuccess) got = 0;
    done += earlier + got;
    filled_ += earlier + got;
    if (earlier + got > 0 && filled_ % kBlockSize != 0) note_read_end(filled_);
    if (cut_short) {
      published_.notify_all();
      return;
    }
    if (code != kSuccess) {
      failure_ = code;
      reader_done_ = true;
    } else {
      if (disk_ ? got < asked : got == 0) {
        at_end_ = true;
        reader_done_ = true;
      }
      asked = count - done;
    }
    published_.notify_all();
    if (reader_done_ || stopping_) return;
  }
}

void ListingRing::run_reader() {
  set_platform_caller(PlatformCaller::kWorker);
  // A pipe's read waits for bytes: it asks whether to stop every slice.
  const ScopedInterruptCheck stop_check(InterruptSetting{
      [](void* ring) {
        return static_cast<ListingRing*>(ring)->reader_stop_.load();
      },
      this, InterruptWake::kPolled});
  for (;;) {
    std::int64_t at = 0;
    unsigned char* into = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      let_go_.wait(lock, [&] { return reader_may_go(filled_); });
      if (stopping_ || reader_done_) break;
      at = filled_;
      unsigned char*& buffer = buffers_[(at / kRingBuffer) % kRingBuffers];
      if (buffer == nullptr) {
        buffer = static_cast<unsigned char*>(allocate_memory(kRingBuffer));
        if (buffer == nullptr) {
          reader_done_ = true;
          published_.notify_all();
          break;
        }
      }
      into = buffer + (at - buffer_start(at));
    }
    read_one_buffer(
        at, into,
        static_cast<std::int32_t>(buffer_start(at) + kRingBuffer - at));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  reader_done_ = true;
  published_.notify_all();
}

// Whether [offset, offset + count) is held, waiting for it while the reader
// may still bring it; a worker waits only while the ring can take it as it
// stands, and not once its waits are cancelled. The lock is held on return.
bool ListingRing::available(std::int64_t offset, std::int32_t count,
                            bool worker, std::unique_lock<std::mutex>& lock) {
  const std::int64_t end = offset + count;
  published_.wait(lock, [&] {
    if (offset < oldest_ || end <= filled_ || reader_done_) return true;
    if (!worker) return false;
    return waits_cancelled_ || offset < hurried_below_ ||
           buffer_start(end - 1) >=
               oldest_ + std::int64_t{kRingBuffers} * kRingBuffer;
  });
  return offset >= oldest_ && end <= filled_;
}

void ListingRing::copy_out(std::int64_t offset, unsigned char* into,
                           std::int32_t count) {
  while (count > 0) {
    const std::int64_t start = buffer_start(offset);
    const unsigned char* buffer =
        buffers_[(start / kRingBuffer) % kRingBuffers];
    std::int64_t run = start + kRingBuffer - offset;
    if (run > count) run = count;
    std::memcpy(into, buffer + (offset - start), static_cast<std::size_t>(run));
    into += run;
    offset += run;
    count -= static_cast<std::int32_t>(run);
  }
}

bool ListingRing::copy(std::int64_t offset, void* buffer, std::int32_t count,
                       std::int32_t* got) {
  *got = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (offset < oldest_) return false;
  available(offset, count, true, lock);
  std::int64_t have = filled_ - offset;
  if (have > count) have = count;
  if (have <= 0) return true;
  copy_out(offset, static_cast<unsigned char*>(buffer),
           static_cast<std::int32_t>(have));
  *got = static_cast<std::int32_t>(have);
  return true;
}

int ListingRing::find_line_feed(std::int64_t from, std::int64_t to,
                                std::int64_t* at) {
  unsigned char piece[4096];
  while (from < to) {
    const std::int64_t left = to - from;
    const auto count = static_cast<std::int32_t>(
        left < std::int64_t{sizeof piece} ? left : std::int64_t{sizeof piece});
    std::int32_t got = 0;
    if (!copy(from, piece, count, &got)) return -1;
    if (got < count) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!at_end_ || from + got < filled_) return -1;
      if (got == 0) return 0;
    }
    const void* feed = std::memchr(piece, '\n', static_cast<std::size_t>(got));
    if (feed != nullptr) {
      *at = from + (static_cast<const unsigned char*>(feed) - piece);
      return 1;
    }
    from += got;
  }
  return 0;
}

// Bytes the ring no longer holds, or will not bring: read for the stream
// through the original source, moved there first, with `lock` let go
// meanwhile; the stream moves on past them.
SystemCode ListingRing::read_again(std::unique_lock<std::mutex>& lock,
                                   void* buffer, std::int32_t count,
                                   std::int32_t* got) {
  lock.unlock();
  {
    std::lock_guard<std::mutex> source_lock(source_mutex_);
    if (listing_->read_offset != stream_offset_) {
      if (SystemCode code = original_->seek(listing_, stream_offset_)) {
        return code;
      }
    }
    if (SystemCode code = original_->read(listing_, buffer, count, got)) {
      return code;
    }
  }
  lock.lock();
  stream_offset_ += *got;
  if (stream_offset_ > stream_end_) stream_end_ = stream_offset_;
  if (given_back_) let_go();
  return kSuccess;
}

// Gives the stream `have` held bytes from `offset`, its position (under
// the ring's lock), and moves it on past them.
SystemCode ListingRing::give_held(std::int64_t offset, void* buffer,
                                  std::int64_t have, std::int32_t* got) {
  if (have > 0) {
    copy_out(offset, static_cast<unsigned char*>(buffer),
             static_cast<std::int32_t>(have));
  }
  *got = static_cast<std::int32_t>(have);
  stream_offset_ += have;
  if (stream_offset_ > stream_end_) stream_end_ = stream_offset_;
  let_go();
  return kSuccess;
}

// Waits on published_ until ready(), a slice at a time: a stop asked of the
// waiting thread (its interrupt check: the run's stop on the main thread)
// ends the wait, false.
bool ListingRing::wait_published(std::unique_lock<std::mutex>& lock,
                                 const std::function<bool()>& ready) {
  while (!ready()) {
    published_.wait_for(lock, std::chrono::milliseconds(kInterruptSlice));
    if (!ready() && interrupt_requested()) return false;
  }
  return true;
}

// A pipe's read, as read_arrived_bytes gives it: after a step back the
// kept bytes alone, up to the furthest byte read; otherwise what has come,
// waiting for one byte at least; nothing only at the end. A read asking
// for the byte the reader failed at fails there.
SystemCode ListingRing::stream_read_arrived(void* buffer, std::int32_t count,
                                            std::int32_t* got) {
  *got = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::int64_t offset = stream_offset_;
  const bool kept = offset < stream_end_;
  const std::int64_t need = kept ? stream_end_ : offset + 1;
  if (!wait_published(lock, [&] { return filled_ >= need || reader_done_; })) {
    return kInterrupted;
  }
  if (failure_ != kSuccess && offset + count > filled_) {
    return note_failure_code(failure_);
  }
  if (stream_end_ > filled_ || (offset >= filled_ && !at_end_) ||
      offset < oldest_) {
    // The reader stopped before the end: the pipe goes on from here; or a
    // supplied source stepped back before the ring reads there again.
    return read_again(lock, buffer, count, got);
  }
  std::int64_t have = (kept ? stream_end_ : read_end_after(offset)) - offset;
  if (have > count) have = count;
  return give_held(offset, buffer, have, got);
}

SystemCode ListingRing::stream_read(void* buffer, std::int32_t count,
                                    std::int32_t* got) {
  if (!disk_) return stream_read_arrived(buffer, count, got);
  *got = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::int64_t offset = stream_offset_;
  const std::int64_t end = offset + count;
  if (!wait_published(lock, [&] {
        return offset < oldest_ || end <= filled_ || reader_done_;
      })) {
    return kInterrupted;
  }
  const bool held = offset >= oldest_ && end <= filled_;
  std::int64_t have = 0;
  if (held) {
    have = count;
  } else if (offset >= oldest_ && offset <= filled_ &&
             (at_end_ || failure_ != kSuccess)) {
    // The end of the listing as the reader met it, or its failure: the
    // bytes before it are given, and a read asking for more fails there.
    if (failure_ != kSuccess) return note_failure_code(failure_);
    have = filled_ - offset;
  } else {
    return read_again(lock, buffer, count, got);
  }
  return give_held(offset, buffer, have, got);
}

SystemCode ListingRing::stream_seek(std::int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!disk_) {
    // A pipe's stream steps back only within what its history would keep
    // of the bytes it read; once it read past the ring, the pipe's own.
    if (stream_end_ > filled_) {
      std::lock_guard<std::mutex> source_lock(source_mutex_);
      if (SystemCode code = original_->seek(listing_, offset)) return code;
      stream_offset_ = offset;
      return kSuccess;
    }
    if (listing_->supplied_seek != nullptr) {
      // A supplied source that seeks steps back anywhere, as its own seek
      // does: within the ring to its bytes, before it through that seek
      // (the stream's reads then go there, read_again).
      if (offset < oldest_) {
        std::lock_guard<std::mutex> source_lock(source_mutex_);
        if (SystemCode code = original_->seek(listing_, offset)) return code;
      }
    } else {
      const std::int64_t kept = listing_->pipe_history->capacity;
      const std::int64_t oldest = stream_end_ > kept ? stream_end_ - kept : 0;
      if (offset < oldest || offset > stream_end_ || offset < oldest_) {
        return note_failure_code(illegal_seek_code());
      }
    }
  }
  stream_offset_ = offset;
  // A stream moved on past what it read lets go of the bytes behind it, so
  // that the reader can bring those it goes to.
  if (offset > stream_end_) {
    stream_end_ = offset;
    let_go();
  }
  return kSuccess;
}

namespace {

SystemCode read_ring(Connection* stream, void* buffer, std::int32_t count,
                     std::int32_t* got) {
  return stream->ring->stream_read(buffer, count, got);
}

SystemCode seek_ring(Connection* stream, std::int64_t offset) {
  return stream->ring->stream_seek(offset);
}

SystemCode read_ring_copy(Connection* stream, void* buffer, std::int32_t count,
                          std::int32_t* got) {
  if (!stream->ring->copy(stream->read_offset, buffer, count, got)) {
    return note_failure_code(kNotHeld);
  }
  stream->read_offset += *got;
  if (*got < count) stream->short_read = true;
  return kSuccess;
}

SystemCode seek_ring_copy(Connection* stream, std::int64_t offset) {
  stream->read_offset = offset;
  stream->short_read = false;
  return kSuccess;
}

}  // namespace

const ByteSource kRingSource = {read_ring, seek_ring};
const ByteSource kRingCopySource = {read_ring_copy, seek_ring_copy};

}  // namespace msgdecode
