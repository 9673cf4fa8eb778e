#include "runtime/stream.h"

#include <cstring>

namespace msgdecode {
namespace {

// Keeps the bytes just taken from the pipe. They follow the newest kept
// byte, which is where the read position stands when the pipe is read:
// both move on by the bytes kept.
void keep_pipe_bytes(PipeHistory* history, const unsigned char* bytes,
                     std::int32_t count) {
  for (std::int32_t i = 0; i < count;) {
    const auto offset =
        static_cast<std::int32_t>(history->received % history->capacity);
    std::int32_t run = history->capacity - offset;
    if (run > count - i) run = count - i;
    std::memcpy(history->bytes + offset, bytes + i,
                static_cast<std::size_t>(run));
    history->received += run;
    history->position += run;
    i += run;
  }
}

// Gives back kept bytes from the read position on, at most count of them.
std::int32_t kept_pipe_bytes(PipeHistory* history, unsigned char* bytes,
                             std::int32_t count) {
  std::int32_t total = 0;
  while (total < count && history->position < history->received) {
    const auto offset =
        static_cast<std::int32_t>(history->position % history->capacity);
    std::int64_t run = history->capacity - offset;
    if (run > count - total) run = count - total;
    if (run > history->received - history->position) {
      run = history->received - history->position;
    }
    std::memcpy(bytes + total, history->bytes + offset,
                static_cast<std::size_t>(run));
    total += static_cast<std::int32_t>(run);
    history->position += run;
  }
  return total;
}

// Every kind's read: the read failure by offset first (platform.h), then
// the kind's own, whose bytes move the source's offset on.
template <typename Read>
SystemCode read_counted(Connection* stream, std::int32_t count,
                        std::int32_t* got, Read read) {
  if (SystemCode code = injected_read_fault(stream->read_offset, count)) {
    *got = 0;
    return code;
  }
  if (SystemCode code = read()) return code;
  stream->read_offset += *got;
  return kSuccess;
}

SystemCode read_disk(Connection* stream, void* buffer, std::int32_t count,
                     std::int32_t* got) {
  return read_counted(stream, count, got, [&] {
    return read_file(stream->handle, buffer, count, got);
  });
}

SystemCode seek_disk(Connection* stream, std::int64_t offset) {
  if (SystemCode code = seek_file(stream->handle, offset)) return code;
  stream->read_offset = offset;
  return kSuccess;
}

// A source read once, through `live`, with the history it keeps. After a
// step back the kept bytes come first, and alone: they are given at once,
// without waiting on the source for more, and the read position stops just
// after them, so that the next read goes on from there. Only a read with
// nothing kept to give takes what has arrived from the source.
template <typename Live>
SystemCode read_with_history(PipeHistory* history, void* buffer,
                             std::int32_t count, std::int32_t* got, Live live) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  const std::int32_t kept = kept_pipe_bytes(history, bytes, count);
  if (kept > 0) {
    *got = kept;
    return kSuccess;
  }
  if (SystemCode code = live(bytes, count, got)) return code;
  keep_pipe_bytes(history, bytes, *got);
  return kSuccess;
}

// Whether `offset` is one of the kept bytes or the end of them.
bool kept_in_history(const PipeHistory* history, std::int64_t offset) {
  std::int64_t oldest = history->received > history->capacity
                            ? history->received - history->capacity
                            : 0;
  if (oldest < history->start) oldest = history->start;
  return offset >= oldest && offset <= history->received;
}

// Only the kept bytes can be read again.
SystemCode seek_in_history(PipeHistory* history, std::int64_t offset) {
  if (!kept_in_history(history, offset)) return illegal_seek_code();
  history->position = offset;
  return kSuccess;
}

SystemCode read_arrived_bytes(Connection* stream, void* buffer,
                              std::int32_t count, std::int32_t* got) {
  if (stream->pipe_history == nullptr) {
    return read_counted(stream, count, got, [&] {
      return read_arrived(stream->handle, buffer, count, got);
    });
  }
  const FileHandle handle = stream->handle;
  return read_counted(stream, count, got, [&] {
    return read_with_history(
        stream->pipe_history, buffer, count, got,
        [handle](void* bytes, std::int32_t size, std::int32_t* taken) {
          return read_arrived(handle, bytes, size, taken);
        });
  });
}

SystemCode seek_arrived_bytes(Connection* stream, std::int64_t offset) {
  const SystemCode code = stream->pipe_history == nullptr
                              ? seek_file(stream->handle, offset)
                              : seek_in_history(stream->pipe_history, offset);
  if (code == kSuccess) stream->read_offset = offset;
  return code;
}

// A failure of the caller's function, or a seek it cannot make, noted as
// the system's error number of its code, as a failed system call notes it.
SystemCode supplied_failure(SystemCode code) { return note_failure_code(code); }

// A supplied function that claims more bytes than it was asked for, or a
// negative count, gives none: its claim is a failure of the read, with the
// system's code for a device that cannot be read from (30).
constexpr SystemCode kUnreadableSource = 30;

SystemCode read_supplied(Connection* stream, void* buffer, std::int32_t count,
                         std::int32_t* got) {
  const ReadFunction read = stream->supplied_read;
  void* context = stream->supplied_context;
  return read_counted(stream, count, got, [&] {
    return read_with_history(
        stream->pipe_history, buffer, count, got,
        [read, context](void* bytes, std::int32_t size, std::int32_t* taken) {
          *taken = 0;
          const SystemCode code = read(context, bytes, size, taken);
          if (code != kSuccess) return supplied_failure(code);
          if (*taken < 0 || *taken > size) {
            *taken = 0;
            return supplied_failure(kUnreadableSource);
          }
          return kSuccess;
        });
  });
}

SystemCode seek_supplied(Connection* stream, std::int64_t offset) {
  PipeHistory* history = stream->pipe_history;
  if (kept_in_history(history, offset)) {
    history->position = offset;
    stream->read_offset = offset;
    return kSuccess;
  }
  if (stream->supplied_seek == nullptr) {
    return supplied_failure(illegal_seek_code());
  }
  // The source reads again from there; what it gives is kept from there on.
  if (SystemCode code =
          stream->supplied_seek(stream->supplied_context, offset)) {
    return supplied_failure(code);
  }
  history->received = offset;
  history->position = offset;
  history->start = offset;
  stream->read_offset = offset;
  return kSuccess;
}

}  // namespace

void size_block_buffer(Connection* stream, bool disk, bool output) {
  if (!disk) {
    stream->block_capacity = 2 * kBlockSize;
  } else {
    stream->block_capacity = output ? kOutputBufferSize : kListingBufferSize;
  }
}

const ByteSource kDiskSource = {read_disk, seek_disk};
const ByteSource kStreamSource = {read_arrived_bytes, seek_arrived_bytes};
const ByteSource kSuppliedSource = {read_supplied, seek_supplied};

const ByteSource* source_of(const Connection& stream) {
  if (stream.source != nullptr) return stream.source;
  return stream.disk_file ? &kDiskSource : &kStreamSource;
}

SystemCode write_held_bytes(Connection* stream) {
  const std::int32_t bytes = stream->held_bytes;
  stream->held_bytes = 0;
  if (SystemCode code = write_file(stream->handle, stream->block, bytes)) {
    return code;
  }
  if (stream->cut_pending) {
    stream->cut_pending = false;
    if (stream->disk_file) {
      // The old content of an existing file is cut off at the first write.
      const std::int64_t total =
          stream->bytes_written + bytes + stream->start_offset;
      std::int64_t size = 0;
      if (SystemCode code = file_size(stream->handle, &size)) return code;
      if (size > total) {
        if (SystemCode code = set_end_of_file(stream->handle, total)) {
          return code;
        }
      }
    }
  }
  ++stream->blocks_written;
  stream->bytes_written += bytes;
  return kSuccess;
}

}  // namespace msgdecode
