#include "runtime/connections.h"

#include <cstring>

namespace msgdecode {
namespace {

void* allocate_or_fail(Run& run, std::size_t size) {
  void* memory = allocate_memory(size);
  if (memory == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
  return memory;
}

// Adds a fresh record to the end of the table.
Connection* append_record(Run& run, std::int32_t number) {
  Connection* stream = run.connections.add();
  if (stream == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
  stream->run = &run;
  stream->number = number;
  stream->readable = true;
  stream->writable = true;
  return stream;
}

// Copies the name as the run takes names: without its leading and trailing
// blanks (an all-blank name is a bad file specification), or exactly as
// given when the run takes names as given (only an empty one is refused).
char* connection_name(Run& run, const char* name, std::int32_t length) {
  std::int32_t first = 0;
  std::int32_t end = length;
  if (!run.names_as_given) {
    while (first < length && name[first] == ' ') ++first;
    while (end > first && name[end - 1] == ' ') --end;
  }
  if (first == end) fatal_diagnostic(run, kBadFileSpecification);
  std::size_t size = static_cast<std::size_t>(end - first);
  char* copy = static_cast<char*>(allocate_or_fail(run, size + 1));
  std::memcpy(copy, name + first, size);
  copy[size] = '\0';
  return copy;
}

// The input listing's connection. A pipe carries bytes one way only: the
// listing is read from it, and every other connection writes to it.
constexpr std::int32_t kInputConnection = 1;

// Opens the file as connect_stream says (a run that creates no file refuses
// a missing one). The listing's handle only reads: a run never writes into
// it, and a pipe read through a handle that could write would never see its
// end, that handle counting as a writer still there.
void open_connection_file(Connection* stream) {
  const bool input = stream->number == kInputConnection;
  if (input) {
    if (SystemCode code = check_descriptor_name(stream->file_name)) {
      system_failure(stream, code);
    }
  } else {
    // A table named after one of the process's own descriptors is written
    // through that descriptor as its owner set it up (the shell's ">>"
    // appends, a second run goes on after the first); opening the name
    // again would start a new file position at byte 0.
    Access access = Access::kRead;
    if (SystemCode code =
            open_own_descriptor(stream->file_name, &stream->handle, &access)) {
      system_failure(stream, code);
    }
    if (stream->handle != kNoFile) {
      stream->own_descriptor = true;
      stream->writable = access != Access::kRead;
      return;
    }
  }
  const Access access = input ? Access::kRead : Access::kReadWrite;
  FileKind kind = FileKind::kOther;
  const SystemCode probed = probe_file(stream->file_name, &kind);
  if (probed == kSuccess) {
    if (kind == FileKind::kPipe) {
      if (SystemCode code = open_pipe(stream->file_name,
                                      input ? Access::kRead : Access::kWrite,
                                      &stream->handle)) {
        system_failure(stream, code);
      }
      stream->writable = !input;
      return;
    }
    if (SystemCode refused =
            open_existing_file(stream->file_name, access, &stream->handle)) {
      if (input) system_failure(stream, refused);
      if (SystemCode code = open_existing_file(stream->file_name, Access::kRead,
                                               &stream->handle)) {
        system_failure(stream, code);
      }
      stream->writable = false;
    }
  } else if (!stream->run->create_missing_files) {
    system_failure(stream, probed);
  } else if (SystemCode code =
                 create_file(stream->file_name, access, &stream->handle)) {
    system_failure(stream, code);
  }
  if (input) stream->writable = false;
}

// A disk file of non-zero length whose last byte is not a line feed gets a
// line feed supplied after its last line when it is read.
void check_final_line_feed(Connection* stream) {
  std::int64_t size = 0;
  if (SystemCode code = file_size(stream->handle, &size)) {
    system_failure(stream, code);
  }
  if (size == 0) return;
  unsigned char last = 0;
  std::int32_t got = 0;
  SystemCode code = seek_file(stream->handle, size - 1);
  if (code == kSuccess) code = read_file(stream->handle, &last, 1, &got);
  if (code == kSuccess) code = seek_file(stream->handle, 0);
  if (code != kSuccess) system_failure(stream, code);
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
  Run& run = *stream->run;
  FileIdentity identity;
  if (SystemCode code = file_identity(stream->handle, &identity)) {
    system_failure(stream, code);
  }
  for (std::int32_t i = 0; i < run.connections.count(); ++i) {
    Connection* other = run.connections[i];
    // A supplied source has no file to be the same as.
    if (other == stream || other->handle == kNoFile) continue;
    FileIdentity other_identity;
    if (SystemCode code = file_identity(other->handle, &other_identity)) {
      system_failure(stream, code);
    }
    if (other_identity.volume == identity.volume &&
        other_identity.index == identity.index) {
      fatal_diagnostic(run, kOutputIsInput);
    }
  }
}

// Allocates the stream's block buffer of block_capacity bytes; a stream
// read once (a pipe the listing is read from, a supplied source) keeps its
// history of history_bytes after it, in the same allocation.
void allocate_block(Connection* stream, std::int32_t history_bytes) {
  const std::size_t capacity = static_cast<std::size_t>(stream->block_capacity);
  const std::size_t kept = history_bytes > 0
                               ? sizeof(PipeHistory) +
                                     static_cast<std::size_t>(history_bytes)
                               : std::size_t{0};
  stream->block = static_cast<unsigned char*>(
      allocate_or_fail(*stream->run, capacity + kept));
  if (history_bytes > 0) {
    // Only its counts need a value: its bytes are written before they are
    // read.
    auto* history = reinterpret_cast<PipeHistory*>(stream->block + capacity);
    history->received = 0;
    history->position = 0;
    history->start = 0;
    history->capacity = history_bytes;
    history->bytes = stream->block + capacity + sizeof(PipeHistory);
    stream->pipe_history = history;
  }
}

}  // namespace

Connection* connect_stream(Run& run, std::int32_t number, const char* name,
                           std::int32_t length) {
  begin_operation(run, Operation::kOpen, number);
  if (Connection* existing = find_stream(run, number)) return existing;

  Connection* stream = append_record(run, number);
  stream->file_name = connection_name(run, name, length);
  open_connection_file(stream);

  // Only disk files are collected into blocks and cut; everything else gets
  // each line as it ends, and a character device is never cut.
  const FileKind kind = file_kind_of(stream->handle);
  stream->disk_file = kind == FileKind::kDisk;
  stream->pass_through = !stream->disk_file;
  // A descriptor the process was given is neither read, nor repositioned,
  // nor cut: its position is its owner's.
  stream->cut_pending =
      kind != FileKind::kCharacterDevice && !stream->own_descriptor;
  if (stream->disk_file && !stream->own_descriptor) {
    check_final_line_feed(stream);
  }
  stream->tab_width = tab_width_setting(run);
  refuse_same_file(stream, kind);
  // A disk file written to collects its lines in a larger buffer (see
  // kOutputBlockSize), a disk listing is read through a larger one (see
  // kListingBufferSize).
  const bool output = stream->writable && number != kInputConnection;
  size_block_buffer(stream, stream->disk_file, output);
  if (stream->disk_file && !output) {
    stream->block_capacity = kListingGrowthBufferSize;
  }
  allocate_block(stream, kind == FileKind::kPipe && !stream->writable
                             ? kPipeHistory
                             : 0);
  stream->source = stream->disk_file ? &kDiskSource : &kStreamSource;
  return stream;
}

Connection* connect_supplied_stream(Run& run, std::int32_t number,
                                    const char* name, std::int32_t length,
                                    ReadFunction read, void* context,
                                    SeekFunction seek) {
  begin_operation(run, Operation::kOpen, number);
  if (Connection* existing = find_stream(run, number)) return existing;
  Connection* stream = append_record(run, number);
  stream->file_name = connection_name(run, name, length);
  stream->writable = false;
  stream->pass_through = true;
  stream->tab_width = tab_width_setting(run);
  size_block_buffer(stream, false, false);
  allocate_block(stream, kPipeHistory);
  stream->supplied_read = read;
  stream->supplied_seek = seek;
  stream->supplied_context = context;
  stream->source = &kSuppliedSource;
  return stream;
}

void supply_connected_stream(Connection* stream, ReadFunction read,
                             void* context, std::int32_t history_bytes) {
  unsigned char* old_block = stream->block;
  stream->block = nullptr;
  stream->pipe_history = nullptr;
  release_memory(old_block);
  stream->disk_file = false;
  stream->final_line_feed = false;
  stream->pass_through = true;
  size_block_buffer(stream, false, false);
  allocate_block(stream, history_bytes);
  stream->supplied_read = read;
  stream->supplied_seek = nullptr;
  stream->supplied_context = context;
  stream->supplied_any_thread = false;
  stream->supplied_bytes = -1;
  stream->source = &kSuppliedSource;
}

std::int32_t look_at_start(Connection* stream, unsigned char* first,
                           std::int32_t wanted) {
  if (!stream->disk_file && stream->pipe_history == nullptr) return 0;
  const ByteSource* source = source_of(*stream);
  // A pipe's first read is the one its window would make: kBlockSize bytes.
  const std::int32_t room = stream->disk_file ? wanted : kBlockSize;
  std::int32_t total = 0;
  while (total < wanted) {
    std::int32_t got = 0;
    if (SystemCode code =
            source->read(stream, first + total, room - total, &got)) {
      system_failure(stream, code);
    }
    if (got == 0) break;
    total += got;
  }
  if (SystemCode code = source->seek(stream, 0)) system_failure(stream, code);
  return total;
}

Connection* find_stream(Run& run, std::int32_t number) {
  for (std::int32_t i = 0; i < run.connections.count(); ++i) {
    if (run.connections[i]->number == number) return run.connections[i];
  }
  return nullptr;
}

std::int64_t disk_file_size(const Connection* stream) {
  std::int64_t size = -1;
  if (!stream->disk_file || file_size(stream->handle, &size) != kSuccess) {
    return -1;
  }
  return size;
}

void write_block_buffer(Connection* stream) {
  if (SystemCode code = write_held_bytes(stream)) system_failure(stream, code);
}

}  // namespace msgdecode
