#include "runtime/connections.h"

#include <cstring>
#include <new>

#include "runtime/diagnostics.h"

namespace msgdecode {
namespace {

// The connection table, in connection order.
Connection** g_table = nullptr;
std::int32_t g_count = 0;
std::int32_t g_capacity = 0;
bool g_closing = false;

constexpr int kMaxSharedBufferReleases = 4;
void (*g_shared_buffer_releases[kMaxSharedBufferReleases])() = {};

// Ends the run with the system failure of the call that just failed.
[[noreturn]] void system_failure(Connection* stream) {
  stream->last_error = last_system_error();
  fatal_diagnostic(stream->last_error);
}

void* allocate_or_fail(std::size_t size) {
  void* memory = allocate_memory(size);
  if (memory == nullptr) fatal_diagnostic(kBufferAllocationFailed);
  return memory;
}

// Adds a fresh record with the default settings to the end of the table.
Connection* append_record(std::int32_t number) {
  if (g_count == g_capacity) {
    std::int32_t capacity = g_capacity == 0 ? 4 : g_capacity * 2;
    void* grown = reallocate_memory(
        g_table, static_cast<std::size_t>(capacity) * sizeof(Connection*));
    if (grown == nullptr) fatal_diagnostic(kBufferAllocationFailed);
    g_table = static_cast<Connection**>(grown);
    g_capacity = capacity;
  }
  Connection* stream = new (allocate_or_fail(sizeof(Connection))) Connection;
  stream->number = number;
  stream->readable = true;
  stream->writable = true;
  g_table[g_count++] = stream;
  return stream;
}

void drop_first_record() {
  Connection* stream = g_table[0];
  release_memory(stream->file_name);
  release_memory(stream->block);
  stream->~Connection();
  release_memory(stream);
  --g_count;
  std::memmove(g_table, g_table + 1,
               static_cast<std::size_t>(g_count) * sizeof(Connection*));
}

// Copies the name without its leading and trailing blanks; an all-blank name
// is a bad file specification.
char* trimmed_name(const char* name, std::int32_t length) {
  std::int32_t first = 0;
  while (first < length && name[first] == ' ') ++first;
  if (first == length) fatal_diagnostic(kBadFileSpecification);
  std::int32_t end = length;
  while (name[end - 1] == ' ') --end;
  std::size_t size = static_cast<std::size_t>(end - first);
  char* copy = static_cast<char*>(allocate_or_fail(size + 1));
  std::memcpy(copy, name + first, size);
  copy[size] = '\0';
  return copy;
}

// The input listing's connection. A pipe carries bytes one way only: the
// listing is read from it, and every other connection writes to it.
constexpr std::int32_t kInputConnection = 1;

// Opens the named file as a connection does. The listing is only ever read:
// it is opened, or a missing one created, for reading only, so that a run
// never writes into it and never counts as a writer of it. Any other
// connection opens an existing file for reading and writing, or for reading
// only when writing is refused, and creates a missing one. The probe only
// decides whether the file is opened or created. A named pipe is opened in
// the one direction its connection uses: a listing read from a pipe through
// a handle that could also write would never see its end, since that handle
// would count as a writer still there.
void open_connection_file(Connection* stream) {
  const bool input = stream->number == kInputConnection;
  if (!input) {
    // A table named after one of the process's own descriptors is written
    // through that descriptor as its owner set it up (the shell's ">>"
    // appends, a second run goes on after the first); opening the name
    // again would start a new file position at byte 0.
    bool write_access = false;
    if (!open_own_descriptor(stream->file_name, &stream->handle,
                             &write_access)) {
      system_failure(stream);
    }
    if (stream->handle != kNoFile) {
      stream->own_descriptor = true;
      stream->writable = write_access;
      return;
    }
  }
  FileKind kind = FileKind::kOther;
  if (probe_file(stream->file_name, &kind)) {
    if (kind == FileKind::kPipe) {
      if (!open_pipe(stream->file_name, !input, &stream->handle)) {
        system_failure(stream);
      }
      stream->writable = !input;
      return;
    }
    if (!open_existing_file(stream->file_name, !input, &stream->handle)) {
      if (input ||
          !open_existing_file(stream->file_name, false, &stream->handle)) {
        system_failure(stream);
      }
      stream->writable = false;
    }
  } else if (!create_file(stream->file_name, !input, &stream->handle)) {
    system_failure(stream);
  }
  if (input) stream->writable = false;
}

// A disk file of non-zero length whose last byte is not a line feed gets a
// line feed supplied after its last line when it is read.
void check_final_line_feed(Connection* stream) {
  std::int64_t size = 0;
  if (!file_size(stream->handle, &size)) system_failure(stream);
  if (size == 0) return;
  unsigned char last = 0;
  std::int32_t got = 0;
  if (!seek_file(stream->handle, size - 1) ||
      !read_file(stream->handle, &last, 1, &got) ||
      !seek_file(stream->handle, 0)) {
    system_failure(stream);
  }
  stream->final_line_feed = got == 1 && last != '\n';
}

// Refuses a file that an earlier connection already has open: writing the
// decoded table over a disk file would destroy the listing as it is read,
// and a pipe that the program writes to as well as reads from never ends, so
// the run would wait for ever. A character device such as /dev/null may be
// both: what is written to it is not what is read from it. Two handles of
// the same file are of the same kind, so only this stream's kind is looked
// at.
void refuse_same_file(Connection* stream, FileKind kind) {
  if (kind == FileKind::kCharacterDevice) return;
  FileIdentity identity;
  if (!file_identity(stream->handle, &identity)) system_failure(stream);
  for (std::int32_t i = 0; i < g_count; ++i) {
    Connection* other = g_table[i];
    if (other == stream) continue;
    FileIdentity other_identity;
    if (!file_identity(other->handle, &other_identity)) system_failure(stream);
    if (other_identity.device == identity.device &&
        other_identity.inode == identity.inode) {
      fatal_diagnostic(kOutputIsInput);
    }
  }
}

}  // namespace

Connection* connect_stream(std::int32_t number, const char* name,
                           std::int32_t length) {
  begin_operation(Operation::kOpen, number);
  if (Connection* existing = find_stream(number)) return existing;

  Connection* stream = append_record(number);
  stream->file_name = trimmed_name(name, length);
  open_connection_file(stream);

  const FileKind kind = file_kind_of(stream->handle);
  stream->disk_file = kind == FileKind::kDisk;
  stream->pass_through = !stream->disk_file;
  // A descriptor the process was given is neither read nor repositioned:
  // its position is its owner's.
  if (stream->disk_file && !stream->own_descriptor) {
    check_final_line_feed(stream);
  }
  stream->tab_width = tab_width_setting();
  if (kind == FileKind::kCharacterDevice) {
    stream->pass_through = true;
  } else {
    stream->cut_pending = !stream->own_descriptor;
  }
  refuse_same_file(stream, kind);
  stream->block = static_cast<unsigned char*>(allocate_or_fail(kBlockSize));
  return stream;
}

Connection* find_stream(std::int32_t number) {
  for (std::int32_t i = 0; i < g_count; ++i) {
    if (g_table[i]->number == number) return g_table[i];
  }
  return nullptr;
}

void write_block_buffer(Connection* stream) {
  const std::int32_t bytes = stream->held_bytes;
  // The bytes leave the buffer whatever the outcome: a failed block is
  // never written again.
  stream->held_bytes = 0;
  if (!write_file(stream->handle, stream->block, bytes)) {
    system_failure(stream);
  }
  if (stream->cut_pending) {
    stream->cut_pending = false;
    if (stream->disk_file) {
      // The old content of an existing file is cut off at the first write.
      const std::int64_t total =
          kBlockSize * stream->blocks_written + bytes + stream->start_offset;
      std::int64_t size = 0;
      if (!file_size(stream->handle, &size)) system_failure(stream);
      if (size > total && !set_end_of_file(stream->handle, total)) {
        system_failure(stream);
      }
    }
  }
  ++stream->blocks_written;
}

void close_all_streams() {
  g_closing = true;
  // A failure below ends the run through a second close, which goes on with
  // the records still in the table; so each record leaves the table before
  // its close can fail.
  while (g_count > 0) {
    Connection* stream = g_table[0];
    if (stream->held_bytes > 0) write_block_buffer(stream);
    const FileHandle handle = stream->handle;
    std::int32_t close_error = 0;
    if (handle != kNoFile && !close_file(handle)) {
      close_error = last_system_error();
    }
    drop_first_record();
    if (close_error != 0) fatal_diagnostic(close_error);
  }
  release_memory(g_table);
  g_table = nullptr;
  g_capacity = 0;
  for (auto& release : g_shared_buffer_releases) {
    if (release != nullptr) release();
  }
  // The run ends right after this; clearing the flag only matters to a test
  // or fuzzer that carries on with a further run in the same process.
  g_closing = false;
}

bool closing_streams() { return g_closing; }

void add_shared_buffer_release(void (*release)()) {
  for (auto& slot : g_shared_buffer_releases) {
    if (slot == release) return;
    if (slot == nullptr) {
      slot = release;
      return;
    }
  }
}

std::int32_t tab_width_setting() {
  static std::int32_t width = [] {
    const char* value = environment_value("TABSIZE");
    if (value == nullptr || *value == '\0') return 8;
    std::int64_t parsed = 0;
    for (const char* c = value; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return 8;
      // A width beyond any line a listing can hold is kept at that bound.
      if (parsed < (std::int64_t{1} << 30)) parsed = parsed * 10 + (*c - '0');
    }
    return static_cast<std::int32_t>(
        parsed < (std::int64_t{1} << 30) ? parsed : (std::int64_t{1} << 30));
  }();
  return width;
}

}  // namespace msgdecode
