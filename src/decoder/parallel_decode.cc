#include "decoder/parallel_decode.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/message_step.h"
#include "runtime/listing_ring.h"
#include "textio/field_output.h"
#include "textio/line_input.h"
#include "textio/line_output.h"

namespace msgdecode {
namespace {

// A worker's record of its searches: consecutive searches are merged into
// one entry, up to this many, unless one of them is a message that takes
// the carried header identifier. A committer that meets the true sequence
// inside a merged entry, or cannot take it because its lines run past the
// committer's window, decodes on itself to its end: 16 searches bound that
// (on 1,000,000 blocks, 16 ran a little faster than 64 on 8 threads).
constexpr std::int32_t kMergedSearches = 16;
constexpr std::int32_t kUnmergedSearches = 8;
// What one chunk may hold before its worker stops early (the committer
// decodes the rest itself): entries of its record, and bytes of decoded
// lines (188 each: 186 characters and CR LF, as they go to the table).
// A chunk of 1 MiB of the standard listing holds some 3,200 messages, in
// some 200 entries and 600 KB of lines: the caps stop only a worker on a
// pathological listing (docs/performance.md: the bound of the memory).
constexpr std::int32_t kMostEntries = 8192;
constexpr std::uint32_t kMostOutputBytes = std::uint32_t{2} << 20;
// Chunks decoded or being decoded at once: one per worker, at most 8, and
// two more, so that the memory in flight is bounded however many threads
// are asked for (at most 8 workers: more would only wait their turn).
constexpr std::int32_t kMostBusyChunks = 8;
constexpr std::int32_t kSpareChunks = 2;
// The longest line a worker gathers: a search with a longer one ends its
// record, and the committer, which reads it anyway, decodes on from there.
// A line of 1 GB so costs one thread's memory and time, not one more copy
// in a worker.
constexpr std::size_t kWorkerLineBytes = std::size_t{2} << 20;
constexpr std::int32_t kEndedLineBytes = kDecodedLineLength + 2;
// A search whose furthest byte is not known: the committer never takes it.
constexpr std::int64_t kUnknownReach = INT64_MAX;
// A compressed disk listing of at least kParallelThreshold / kCompressedShare
// bytes is decoded with threads: its text is then about the threshold or
// more (zstd and gzip make 75 MB of the 332 MB of 1,000,000 standard
// blocks).
constexpr std::int64_t kCompressedShare = 4;

// One entry of a worker's record: one search, or consecutive ones.
struct SearchEntry {
  std::int64_t start = 0;  // file offset of the first search line
  std::int64_t next = 0;   // file offset where the search after the last one
                           // starts
  std::int64_t reach = 0;  // one past the furthest byte the searches fetched
  std::int64_t lines = 0;  // lines consumed
  // The worker's line count where the searches began: a message's first and
  // last lines (first_line, last_line) are counted from it.
  std::int64_t line_base = 0;
  std::int64_t first_line = 0;
  std::int64_t last_line = 0;
  std::size_t gather = 0;        // the most room asked of the gathered line
  std::uint32_t output_end = 0;  // the decoded lines end here in the output
  std::int32_t identifier = 0;   // the header identifier after the searches
  std::int32_t searches = 1;
  bool sets_identifier = false;  // a header line gave an identifier
  // One message whose header lines gave no identifier: its line takes the
  // carried one.
  bool takes_identifier = false;
  bool ends_with_message = false;
};

// What a worker keeps of each message: the table line (with its line end,
// as it goes to the table) or, for a pull, the Message the pull gives, its
// line numbers set when the committer takes it (they are counted in its
// entry from where the worker's searches began).
enum class ChunkOutput { kTableLines, kMessages };

std::uint32_t output_size(ChunkOutput kind) {
  return kind == ChunkOutput::kTableLines
             ? static_cast<std::uint32_t>(kEndedLineBytes)
             : static_cast<std::uint32_t>(sizeof(Message));
}

// The results of one chunk: the searches that start in [first, end), in
// order, and their decoded lines or messages. Each slot has cache lines of
// its own: its worker writes its counts after every search, and slots that
// shared a line would make their workers' writes contend (a threaded pull
// of 1,000,000 messages took some 10% longer whenever the slots' array
// happened to begin inside a line).
struct alignas(64) Chunk {
  std::int64_t index = -1;
  bool done = false;
  std::int64_t first = 0;
  std::int64_t end = 0;
  SearchEntry* entries = nullptr;
  std::int32_t entry_count = 0;
  std::int32_t entry_capacity = 0;
  char* output = nullptr;
  std::uint32_t output_bytes = 0;
  std::uint32_t output_capacity = 0;
};

void release_chunk(Chunk* chunk) {
  release_memory(chunk->entries);
  release_memory(chunk->output);
  chunk->entries = nullptr;
  chunk->output = nullptr;
}

void discard_diagnostic(void*, const char*, std::size_t) {}

// What the workers share: the chunks' slots, the ring they read the
// listing's bytes from, and the order of work. A slot holds chunk i for i =
// index % slots; a worker takes chunk i only once the committer has let go of
// chunk i - slots.
class Engine {
 public:
  // A listing of `size` bytes, or of a size not known yet (-1: a pipe,
  // whose workers start once `threshold` bytes have come).
  Engine(TextStream* input, std::int64_t size, std::int64_t threshold,
         std::int64_t chunk_bytes, std::int32_t slots, ChunkOutput kind)
      : kind_(kind),
        input_(input),
        ring_(input->connection),
        size_(size),
        chunk_bytes_(chunk_bytes),
        threshold_(threshold),
        chunk_count_(size < 0 ? INT64_MAX
                              : (size + chunk_bytes - 1) / chunk_bytes),
        tab_width_(input->tab_width),
        slots_(static_cast<std::size_t>(slots)),
        threads_(kMostThreads) {}

  ~Engine() {
    stop_workers();
    ring_.stop();
    // The connection may be closed by now: its source is the ring's copy.
    input_->read_through(ring_.original());
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    for (Chunk& chunk : slots_) release_chunk(&chunk);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The chunks of the listing: of a pipe, as many as there may be until
  // the ring met its end.
  std::int64_t chunk_count() {
    if (!live()) return chunk_count_;
    bool at_end = false;
    const std::int64_t brought = ring_.brought(&at_end);
    return at_end ? (brought + chunk_bytes_ - 1) / chunk_bytes_ : INT64_MAX;
  }
  // The listing is a pipe's: its size is not known, and the committer
  // never waits for a chunk whose bytes may not have come.
  bool live() const { return size_ < 0; }
  // The nominal end of chunk `index`.
  std::int64_t chunk_end(std::int64_t index) {
    const std::int64_t edge = (index + 1) * chunk_bytes_;
    return live() || index + 1 < chunk_count_ ? edge : size_;
  }
  ChunkOutput kind() const { return kind_; }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // True once reclaim() stopped the workers: no chunk is decoded any more.
  bool stopped() const { return stopped_; }

  // Starts up to `workers` threads; gives the number started. A thread the
  // system refuses only means fewer workers. The ring's reader starts after
  // them, and only with one worker at least: once it has read from a pipe,
  // only the ring holds what it read (the workers wait for its bytes
  // meanwhile). Without the reader, no worker.
  std::int32_t start(std::int32_t workers) {
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    const auto most = static_cast<std::int32_t>(threads_.size());
    if (workers > most) workers = most;
    while (started_ < workers) {
      Thread& thread = threads_[static_cast<std::size_t>(started_)];
      thread.body = [](void* engine) { static_cast<Engine*>(engine)->work(); };
      thread.context = this;
      if (start_thread(&thread, kWorkerStackBytes) != kSuccess) break;
      ++started_;
      // Each worker makes its per-thread state while nothing else of the
      // run asks for memory: the room it saw a moment before is still there
      // (see prepare_thread_for_exceptions).
      std::unique_lock<std::mutex> lock(mutex_);
      prepared_.wait(lock, [&] { return prepared_count_ == started_; });
    }
    if (started_ == 0) return 0;
    if (!ring_.start()) {
      stop_workers();
      return 0;
    }
    input_->read_through(&kRingSource);
    return started_;
  }

  // The committer cannot get memory: the workers are stopped and joined,
  // and every chunk's memory but that of `keep` (the chunk the committer
  // reads from, or nullptr) is given back. True when this freed anything;
  // the committer then decodes the rest of the listing itself.
  bool reclaim(const Chunk* keep) {
    if (stopped_) return false;
    stop_workers();
    stopped_ = true;
    ring_.give_back();
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    for (Chunk& chunk : slots_) {
      if (&chunk != keep) release_chunk(&chunk);
    }
    return true;
  }

  // Chunk `index` for the committer, decoded. Of a pipe: a chunk no worker
  // took is the committer's own (nullptr; release_own lets go of it), and
  // the worker of one taken waits for no byte that has not come.
  const Chunk* take(std::int64_t index) {
    if (!live()) return &wait_for(index);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Chunk& chunk = slot(index);
      if (chunk.done && chunk.index == index) return &chunk;
      if (next_chunk_ <= index) {
        next_chunk_ = index + 1;
        return nullptr;
      }
    }
    // Every worker's wait ends: one whose search runs far past its chunk
    // could wait for bytes a live feed sends late.
    ring_.hurry(INT64_MAX);
    const Chunk& chunk = wait_for(index);
    ring_.hurry(0);
    return &chunk;
  }

  // The committer decoded chunk `index` on its own: the next slot's chunk
  // may be taken.
  void release_own(std::int64_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      committed_ = index + 1;
    }
    slot_free_.notify_one();
  }

  // Waits until chunk `index` is decoded.
  const Chunk& wait_for(std::int64_t index) {
    Chunk& chunk = slot(index);
    std::unique_lock<std::mutex> lock(mutex_);
    chunk_done_.wait(lock, [&] { return chunk.done && chunk.index == index; });
    return chunk;
  }

  // The committer is done with chunk `index`: its slot takes a later one,
  // or, once the workers stopped, its memory is given back.
  void release(std::int64_t index) {
    if (stopped_) {
      const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
      release_chunk(&slot(index));
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot(index).done = false;
      committed_ = index + 1;
    }
    // One slot is free: one waiting worker can take a chunk.
    slot_free_.notify_one();
  }

 private:
  Chunk& slot(std::int64_t index) {
    return slots_[static_cast<std::size_t>(index) % slots_.size()];
  }

  // One worker's thread: chunks in the order they are handed out.
  void work();

  // Tells the workers to stop and waits until every one has ended.
  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cancelled_ = true;
    }
    slot_free_.notify_all();
    ring_.cancel_waits();
    while (started_ > 0) {
      join_thread(&threads_[static_cast<std::size_t>(--started_)]);
    }
  }

  const ChunkOutput kind_;
  TextStream* const input_;
  ListingRing ring_;
  const std::int64_t size_;
  const std::int64_t chunk_bytes_;
  const std::int64_t threshold_;
  const std::int64_t chunk_count_;
  const std::int32_t tab_width_;
  std::vector<Chunk> slots_;
  // The workers' threads, the first started_ of them running; only the
  // committer's thread starts and joins them.
  std::vector<Thread> threads_;
  std::int32_t started_ = 0;
  bool stopped_ = false;
  // Workers that have made their per-thread state (under mutex_).
  std::condition_variable prepared_;
  std::int32_t prepared_count_ = 0;

  std::mutex mutex_;
  // Workers wait for a free slot, the committer for the chunk it is at.
  std::condition_variable slot_free_;
  std::condition_variable chunk_done_;
  bool stopping_ = false;
  // Read by workers between searches: the run is over, stop soon.
  std::atomic<bool> cancelled_{false};
  std::int64_t next_chunk_ = 0;
  std::int64_t committed_ = 0;

  friend class Worker;
};

// A worker: a run of its own with one input stream that reads the listing
// by position, decoding one chunk at a time.
class Worker {
 public:
  // A worker that is not `ready` for exceptions has no input, and so
  // decodes nothing (a stop of its run would throw).
  Worker(ListingRing* ring, std::int32_t tab_width, bool ready) : ring_(ring) {
    run_.diagnostics = discard_diagnostic;
    run_.tab_width = tab_width;
    connection_.run = &run_;
    connection_.number = 1;
    connection_.readable = true;
    connection_.disk_file = true;
    connection_.ring = ring;
    connection_.source = &kRingCopySource;
    connection_.tab_width = tab_width;
    if (!ready) return;
    size_block_buffer(&connection_, true, false);
    connection_.block = static_cast<unsigned char*>(
        allocate_memory(static_cast<std::size_t>(connection_.block_capacity)));
    if (connection_.block == nullptr) return;
    input_.emplace(&connection_);
    input_->gathered.limit = kWorkerLineBytes;
    reader_.emplace(&*input_, layouts_);
  }
  ~Worker() {
    reader_.reset();
    input_.reset();
    release_memory(connection_.block);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Decodes chunk `index` of `engine` into *chunk.
  void decode(Engine& engine, std::int64_t index, Chunk* chunk);

 private:
  bool find_edges(Engine& engine, std::int64_t index, Chunk* chunk);
  void start_at(std::int64_t offset);
  std::int64_t lookahead_reach(const BlockResult& result) const;
  bool add_entry(Chunk* chunk, const SearchEntry& entry, bool merge);
  char* output_room(Chunk* chunk, std::uint32_t size);
  SearchEntry entry_for(const BlockResult& result, std::int64_t start,
                        std::int64_t line_base, std::size_t gather) const;
  bool store_message(Chunk* chunk, ChunkOutput kind, std::uint32_t size);

  // The worker's own run, with the record of the listing's connection that
  // only it reads (the handle is the engine's), and the stream and reader
  // over it.
  Run run_;
  Connection connection_;
  std::optional<TextStream> input_;
  ListingLayouts layouts_;
  std::optional<MessageReader> reader_;
  ListingRing* const ring_;
  MessageRecord record_;
};

bool Worker::find_edges(Engine& engine, std::int64_t index, Chunk* chunk) {
  const std::int64_t edge = index * engine.chunk_bytes_;
  const std::int64_t next_edge = engine.chunk_end(index);
  // Should a chunk's first line start not be found, the chunk is left to
  // the committer, which decodes a chunk without records itself. Its end
  // is its nominal edge: no search starts between that and the next line
  // start. Only the chunk's own bytes are looked at for its first line
  // start: a chunk inside a line longer than itself starts none, and is
  // empty.
  chunk->first = edge;
  chunk->end = next_edge;
  if (edge == 0) return true;
  std::int64_t feed = 0;
  const int found = ring_->find_line_feed(edge - 1, next_edge - 1, &feed);
  if (found < 0) return false;
  chunk->first = found > 0 ? feed + 1 : next_edge;
  return true;
}

// The worker's stream reads the ring by offset, which goes anywhere the
// ring holds.
void Worker::start_at(std::int64_t offset) { input_->restart_at(offset); }

// A block rejected for its date line had its next two lines read as well
// (the check of its first three lines after the header line): those up to
// line first_line + 3 may lie beyond the lines it consumed. Their end, found
// in the window, or kUnknownReach.
std::int64_t Worker::lookahead_reach(const BlockResult& result) const {
  const TextStream& stream = *input_;
  const std::int64_t more = result.first_line + 3 - result.last_line;
  std::int32_t at = stream.window_next();
  for (std::int64_t i = 0; i < more; ++i) {
    LineInPlace line;
    if (!line_in_place(stream, at, &line)) return kUnknownReach;
    at = line.next;
  }
  return stream.offset_of(at);
}

bool Worker::add_entry(Chunk* chunk, const SearchEntry& entry, bool merge) {
  // The first searches of a chunk are where the true sequence, coming from
  // the chunk before, meets the worker's: they stay apart.
  if (merge && chunk->entry_count >= kUnmergedSearches) {
    SearchEntry& last = chunk->entries[chunk->entry_count - 1];
    if (!last.takes_identifier && !entry.takes_identifier &&
        last.searches < kMergedSearches) {
      last.next = entry.next;
      if (entry.reach > last.reach) last.reach = entry.reach;
      last.lines += entry.lines;
      if (entry.gather > last.gather) last.gather = entry.gather;
      last.output_end = entry.output_end;
      if (entry.sets_identifier) {
        last.sets_identifier = true;
        last.identifier = entry.identifier;
      }
      last.ends_with_message = entry.ends_with_message;
      ++last.searches;
      return true;
    }
  }
  if (chunk->entry_count == chunk->entry_capacity) {
    if (chunk->entry_capacity == kMostEntries) return false;
    const std::int32_t capacity =
        chunk->entry_capacity == 0 ? 256 : 2 * chunk->entry_capacity;
    void* grown =
        reallocate_memory(chunk->entries, static_cast<std::size_t>(capacity) *
                                              sizeof(SearchEntry));
    if (grown == nullptr) return false;
    chunk->entries = static_cast<SearchEntry*>(grown);
    chunk->entry_capacity = capacity;
  }
  chunk->entries[chunk->entry_count++] = entry;
  return true;
}

// Room for `size` more bytes in the chunk's output, or nullptr.
char* Worker::output_room(Chunk* chunk, std::uint32_t size) {
  const std::uint32_t needed = chunk->output_bytes + size;
  if (needed > chunk->output_capacity) {
    std::uint32_t capacity =
        chunk->output_capacity == 0 ? 256 * size : 2 * chunk->output_capacity;
    if (capacity > kMostOutputBytes) capacity = kMostOutputBytes;
    if (capacity < needed) return nullptr;
    void* grown = reallocate_memory(chunk->output, capacity);
    if (grown == nullptr) return nullptr;
    chunk->output = static_cast<char*>(grown);
    chunk->output_capacity = capacity;
  }
  return chunk->output + chunk->output_bytes;
}

// The record of the search that began at `start` and gave `result`.
SearchEntry Worker::entry_for(const BlockResult& result, std::int64_t start,
                              std::int64_t line_base,
                              std::size_t gather) const {
  SearchEntry entry;
  entry.start = start;
  entry.next = result.bytes_consumed;
  entry.reach = entry.next;
  if (result.reason == RejectionReason::kNoYearPrefix) {
    entry.reach = lookahead_reach(result);
  }
  entry.lines = result.last_line - result.first_line + 1;
  entry.line_base = line_base;
  entry.first_line = result.first_line - line_base;
  entry.last_line = result.last_line - line_base;
  entry.gather = gather;
  entry.sets_identifier = result.identifier_given;
  entry.identifier = record_.header_identifier;
  const bool message = result.outcome == BlockOutcome::kMessage;
  entry.ends_with_message = message;
  entry.takes_identifier = message && !entry.sets_identifier;
  return entry;
}

// Stores the message just read after the chunk's output: its table line
// with CR LF, or the message for a pull. False when there is no room.
bool Worker::store_message(Chunk* chunk, ChunkOutput kind, std::uint32_t size) {
  char* text = output_room(chunk, size);
  if (text == nullptr) return false;
  if (kind == ChunkOutput::kTableLines) {
    format_just_decoded_line(record_, text);
    text[kDecodedLineLength] = '\r';
    text[kDecodedLineLength + 1] = '\n';
  } else {
    Message kept;
    decode_message(0, 0, record_, &kept);
    std::memcpy(text, &kept, sizeof kept);
  }
  return true;
}

void Worker::decode(Engine& engine, std::int64_t index, Chunk* chunk) {
  chunk->entry_count = 0;
  chunk->output_bytes = 0;
  if (!find_edges(engine, index, chunk) || !input_) return;
  if (chunk->first >= chunk->end) return;
  start_at(chunk->first);
  TextStream* const stream = &*input_;
  const ChunkOutput kind = engine.kind();
  const std::uint32_t size = output_size(kind);
  // A pull gives the results of its searches one by one: each entry is one
  // search, so that the committer's stream, taking it, stands where one
  // thread's stands after that search.
  const bool merge = kind == ChunkOutput::kTableLines && !engine.live();
  // A diagnostic, a failed read or allocation, or the end of the file as it
  // was read ends the record before the search that met it: the committer
  // meets that search itself.
  try {
    for (;;) {
      const std::int64_t start = stream->position();
      if (start >= chunk->end) return;
      const std::int64_t line_base = stream->lines_read();
      stream->gathered.largest_request = 0;
      const BlockResult& result = reader_->next(&record_);
      if (connection_.short_read ||
          result.outcome == BlockOutcome::kEndOfInput) {
        return;
      }
      SearchEntry entry =
          entry_for(result, start, line_base, stream->gathered.largest_request);
      entry.output_end = chunk->output_bytes;
      if (entry.ends_with_message) {
        if (!store_message(chunk, kind, size)) return;
        entry.output_end += size;
      }
      if (!add_entry(chunk, entry, merge)) return;
      chunk->output_bytes = entry.output_end;
      if (engine.cancelled()) return;
    }
  } catch (const RunEnded&) {
    // The worker's own run ended; the next chunk starts afresh.
  }
}

void Engine::work() {
  set_platform_caller(PlatformCaller::kWorker);
  const bool ready = prepare_thread_for_exceptions();
  std::int32_t holder = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holder = prepared_count_++;
  }
  prepared_.notify_all();
  Worker worker(&ring_, tab_width_, ready);
  // A pipe's workers start once the threshold's bytes have come.
  if (live() && !ring_.wait_until_brought(threshold_)) return;
  for (;;) {
    std::int64_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto slots = static_cast<std::int64_t>(slots_.size());
      slot_free_.wait(lock, [&] {
        return stopping_ || next_chunk_ >= chunk_count() ||
               next_chunk_ < committed_ + slots;
      });
      if (stopping_ || next_chunk_ >= chunk_count()) return;
      index = next_chunk_++;
    }
    Chunk& chunk = slot(index);
    // The chunk's bytes, from the line feed before it on, stay in the ring
    // while the worker decodes it.
    const std::int64_t edge = index * chunk_bytes_;
    ring_.hold(holder, edge > 0 ? edge - 1 : 0);
    worker.decode(*this, index, &chunk);
    ring_.hold(holder, INT64_MAX);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk.index = index;
      chunk.done = true;
    }
    chunk_done_.notify_one();
  }
}

// The committer may take a worker's entry at its read position when doing
// so changes nothing it asks of the system: every layout is translated (a
// first use allocates), the entry's lines lie in its window (fetching them
// reads nothing, and stepping back to its search line, which is not the
// window's first byte, reads nothing either), and its gathered line has the
// room the entry's lines ask for. Without a table (a pull) there is no
// table layout to translate.
bool can_take(const TextStream* input, const ListingLayouts& layouts,
              const KeptLayout* table_layout, const SearchEntry& entry) {
  if (!layouts.translated()) return false;
  if (table_layout != nullptr && !table_layout->translated()) return false;
  if (input->at_end_of_input()) return false;
  if (input->window_next() == 0 && input->offset_of(0) != 0) return false;
  if (entry.reach > input->offset_of(input->window_end())) return false;
  return entry.gather <= input->gathered.capacity;
}

// The committer: chunk after chunk, the true sequence of searches, one step
// at a time. With a table (output) it writes every message's decoded line;
// without one (a pull) it gives each search's result.
class Committer {
 public:
  Committer(Engine& engine, MessageReader& reader,
            const ListingLayouts& layouts, KeptLayout* table_layout,
            TextStream* input, TextStream* output, MessageRecord* record)
      : engine_(engine),
        reader_(reader),
        layouts_(layouts),
        table_layout_(table_layout),
        input_(input),
        output_(output),
        record_(record) {}

  // The next step of the true sequence: a worker's entry taken (with a
  // table, consecutive searches may come as one), or one search decoded
  // here. Gives its outcome; kEndOfInput at the end of the listing (the run
  // is not ended). Without a table *pulled holds the search's result and
  // *message a message it gives; with one both are unused (nullptr).
  BlockOutcome step(PulledSearch* pulled, Message* message);

  // The reclaim hook of the committer's thread while it decodes
  // (ScopedMemoryReclaim, context the committer): stops the workers and
  // frees their chunks but the one the committer reads from.
  static bool reclaim(void* committer) {
    Committer& self = *static_cast<Committer*>(committer);
    // While a worker's entry is taken, its chunk's lines are being written;
    // otherwise the chunk goes too, and the committer decodes on from where
    // it stands.
    const Chunk* keep = self.taking_ ? self.chunk_ : nullptr;
    if (!self.engine_.reclaim(keep)) return false;
    if (keep == nullptr) self.chunk_ = nullptr;
    return true;
  }

 private:
  BlockOutcome take_entry(std::int32_t at, PulledSearch* pulled,
                          Message* message);
  BlockOutcome decode_here(PulledSearch* pulled, Message* message);

  Engine& engine_;
  MessageReader& reader_;
  const ListingLayouts& layouts_;
  KeptLayout* const table_layout_;
  TextStream* const input_;
  TextStream* const output_;
  MessageRecord* const record_;
  // The chunk the true sequence is in (nullptr until it is waited for),
  // and the first of its entries not passed yet.
  std::int64_t index_ = 0;
  const Chunk* chunk_ = nullptr;
  std::int32_t at_ = 0;
  // An entry of chunk_ is being taken.
  bool taking_ = false;
  // Chunk index_ is the committer's own (a pipe's chunk no worker took).
  bool own_ = false;
};

BlockOutcome Committer::step(PulledSearch* pulled, Message* message) {
  // A run asked to stop takes no further step.
  check_stop(*input_->run);
  while (index_ < engine_.chunk_count()) {
    if (chunk_ == nullptr && !own_) {
      // Workers stopped for the committer's memory do no further chunk.
      if (engine_.stopped()) break;
      chunk_ = engine_.take(index_);
      own_ = chunk_ == nullptr;
      at_ = 0;
    }
    const std::int64_t position = input_->position();
    if (own_) {
      // A chunk of a pipe no worker took: the committer's own.
      if (position < engine_.chunk_end(index_)) break;
      engine_.release_own(index_);
      own_ = false;
      ++index_;
      continue;
    }
    if (position >= chunk_->end) {
      engine_.release(index_);
      chunk_ = nullptr;
      ++index_;
      continue;
    }
    while (at_ < chunk_->entry_count && chunk_->entries[at_].start < position) {
      ++at_;
    }
    if (at_ < chunk_->entry_count && chunk_->entries[at_].start == position &&
        can_take(input_, layouts_, table_layout_, chunk_->entries[at_])) {
      taking_ = true;
      const BlockOutcome outcome = take_entry(at_++, pulled, message);
      taking_ = false;
      return outcome;
    }
    break;
  }
  // Before the workers' searches meet the true sequence, where one cannot be
  // taken, after the last chunk or once the workers stopped: the rest of the
  // listing, and what was appended while it was read.
  return decode_here(pulled, message);
}

// Takes a worker's entry: its decoded lines are written through the
// committer's output stream as the committer would have written them (or
// its message is given), and its input stream moves past the lines the
// searches consumed.
BlockOutcome Committer::take_entry(std::int32_t at, PulledSearch* pulled,
                                   Message* message) {
  const Chunk& chunk = *chunk_;
  const SearchEntry& entry = chunk.entries[at];
  const std::uint32_t from = at > 0 ? chunk.entries[at - 1].output_end : 0;
  const char* const kept = chunk.output + from;
  if (output_ != nullptr) {
    const auto count =
        static_cast<std::int32_t>((entry.output_end - from) / kEndedLineBytes);
    if (entry.takes_identifier) {
      char line[kEndedLineBytes];
      std::memcpy(line, kept, kEndedLineBytes);
      format_integer_field(record_->header_identifier, kIdentifierWidth, 1,
                           line + kIdentifierColumn);
      put_ended_lines(output_, line, 1, kEndedLineBytes);
    } else {
      put_ended_lines(output_, kept, count, kEndedLineBytes);
    }
  } else {
    // One search: its lines counted from the committer's line count.
    const std::int64_t base = input_->lines_read();
    pulled->outcome = entry.ends_with_message ? BlockOutcome::kMessage
                                              : BlockOutcome::kRejection;
    pulled->last_line = base + entry.last_line;
    pulled->bytes_consumed = entry.next;
    if (entry.ends_with_message) {
      std::memcpy(message, kept, sizeof *message);
      message->line = base + entry.first_line;
      message->last_line = base + entry.last_line;
      if (entry.takes_identifier) {
        message->header_identifier = record_->header_identifier;
      }
    }
  }
  if (entry.sets_identifier) record_->header_identifier = entry.identifier;
  consume_lines(input_,
                input_->window_next() +
                    static_cast<std::int32_t>(entry.next - entry.start),
                static_cast<std::int32_t>(entry.lines));
  // The last statement of a search that ends in a rejection is a read.
  if (!entry.ends_with_message) {
    begin_operation(*input_->run, Operation::kRead, input_->number);
  }
  return entry.ends_with_message ? BlockOutcome::kMessage
                                 : BlockOutcome::kRejection;
}

BlockOutcome Committer::decode_here(PulledSearch* pulled, Message* message) {
  if (output_ != nullptr) {
    return decode_next_message(reader_, output_, *table_layout_, record_);
  }
  const BlockResult& result = reader_.next(record_);
  pulled->outcome = result.outcome;
  pulled->last_line = result.last_line;
  pulled->bytes_consumed = result.bytes_consumed;
  if (result.outcome == BlockOutcome::kMessage) {
    decode_message(result.first_line, result.last_line, *record_, message);
  }
  return result.outcome;
}

// Whether a listing that is not a disk file is decoded with threads as a
// pipe is: a pipe or named pipe read with its kept history, or a supplied
// source that may be read from any thread (a compressed listing the library
// opened by name, a caller's functions marked so) but not one of a disk
// file of fewer than threshold / kCompressedShare bytes (its text is then
// unlikely to reach the threshold, and one thread costs less than starting
// the ring). A terminal or device, or a caller's supplied source not so
// marked, has one thread.
bool read_as_pipe(const Connection& listing, std::int64_t threshold) {
  if (listing.disk_file || listing.pipe_history == nullptr) return false;
  const ByteSource* source = source_of(listing);
  if (source == &kStreamSource) return true;
  return source == &kSuppliedSource && listing.supplied_any_thread &&
         (listing.supplied_bytes < 0 ||
          listing.supplied_bytes >= threshold / kCompressedShare);
}

// The engine for the listing on `input` with its workers started, or
// nullptr, the stream where it stood, when threads do not apply: one
// thread, a listing that is neither a disk file nor a pipe read with its
// history, a disk listing below the threshold, or no thread could be
// started.
std::unique_ptr<Engine> start_engine(TextStream* input, ChunkOutput kind) {
  const ParallelTestSetting& setting = input->run->parallel_test;
  const std::int32_t asked = input->run->threads;
  const std::int32_t threads =
      asked > 0             ? (asked < kMostThreads ? asked : kMostThreads)
      : setting.threads > 0 ? setting.threads
                            : decode_threads();
  if (threads <= 1) return nullptr;
  const Connection* listing = input->connection;
  const bool disk = listing->disk_file && listing->pipe_history == nullptr;
  const std::int64_t chunk_bytes =
      setting.chunk_bytes > 0 ? setting.chunk_bytes : kChunkBytes;
  const std::int64_t threshold =
      setting.chunk_bytes > 0 ? 1 : kParallelThreshold;
  if (!disk && !read_as_pipe(*listing, threshold)) return nullptr;

  // What is asked of the system for the workers fails without failing the
  // run: the run then has one thread.
  std::int64_t size = -1;
  if (disk) {
    const ScopedPlatformCaller worker_side(PlatformCaller::kWorker);
    if (file_size(listing->handle, &size) != kSuccess || size < threshold) {
      return nullptr;
    }
  }
  const std::int64_t chunks =
      disk ? (size + chunk_bytes - 1) / chunk_bytes : INT64_MAX;
  // No more workers than chunks busy at once: one more would only wait its
  // turn, holding its window and gathered line.
  std::int32_t workers =
      chunks < threads ? static_cast<std::int32_t>(chunks) : threads;
  if (workers > kMostBusyChunks) workers = kMostBusyChunks;
  const std::int32_t busy = workers;
  // The engine's own tables come from the C++ library: should it refuse
  // them, the run has one thread.
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(input, size, threshold, chunk_bytes,
                                      busy + kSpareChunks, kind);
  } catch (...) {
    return nullptr;
  }
  if (engine->start(workers) == 0) return nullptr;
  return engine;
}

}  // namespace

std::int32_t decode_threads() {
  std::string value;
  if (environment_value("MSGDECODE_THREADS", &value) && !value.empty()) {
    std::int64_t asked = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') {
        asked = -1;
        break;
      }
      if (asked <= kMostThreads) asked = asked * 10 + (c - '0');
    }
    if (asked > 0) {
      return static_cast<std::int32_t>(asked < kMostThreads ? asked
                                                            : kMostThreads);
    }
  }
  const std::int32_t usable = usable_processors();
  return usable < kDefaultMostThreads ? usable : kDefaultMostThreads;
}

bool decode_in_parallel(MessageReader& reader, const ListingLayouts& layouts,
                        KeptLayout& table_layout, TextStream* input,
                        TextStream* output, MessageRecord* record) {
  const std::unique_ptr<Engine> engine =
      start_engine(input, ChunkOutput::kTableLines);
  if (engine == nullptr) return false;
  Committer committer(*engine, reader, layouts, &table_layout, input, output,
                      record);
  const ScopedMemoryReclaim reclaim(Committer::reclaim, &committer);
  while (committer.step(nullptr, nullptr) != BlockOutcome::kEndOfInput) {
  }
  end_run(*input->run);
  return true;
}

struct ParallelPull::State {
  // The committer goes before the engine, which stops and joins its
  // workers.
  std::unique_ptr<Engine> engine;
  std::optional<Committer> committer;
  PulledSearch pulled;
};

ParallelPull::ParallelPull() = default;
ParallelPull::~ParallelPull() = default;
ParallelPull::ParallelPull(ParallelPull&&) noexcept = default;
ParallelPull& ParallelPull::operator=(ParallelPull&&) noexcept = default;

bool ParallelPull::start(MessageReader& reader, const ListingLayouts& layouts,
                         TextStream* input, MessageRecord* record) {
  std::unique_ptr<Engine> engine = start_engine(input, ChunkOutput::kMessages);
  if (engine == nullptr) return false;
  state_ = std::make_unique<State>();
  state_->engine = std::move(engine);
  state_->committer.emplace(*state_->engine, reader, layouts, nullptr, input,
                            nullptr, record);
  return true;
}

const PulledSearch& ParallelPull::next(Message* message) {
  State& state = *state_;
  const ScopedMemoryReclaim reclaim(Committer::reclaim, &*state.committer);
  state.committer->step(&state.pulled, message);
  return state.pulled;
}

void ParallelPull::stop() { state_.reset(); }

}  // namespace msgdecode
