// What a program that hosts the library needs besides its results, each
// through the platform layer: a listing's size, its own Ctrl-C noticed
// during a call, memory for columns of results.
#include <new>
#include <optional>
#include <string>

#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"

namespace msgdecode {

std::optional<std::int64_t> disk_file_size(const std::string& path) {
  // The probe opens nothing that waits and tells a disk file from the rest
  // before the file is opened.
  FileKind kind = FileKind::kOther;
  if (path.find('\0') != std::string::npos ||
      probe_file(path.c_str(), &kind) != kSuccess || kind != FileKind::kDisk) {
    return std::nullopt;
  }
  FileHandle handle = kNoFile;
  if (open_existing_file(path.c_str(), Access::kRead, &handle) != kSuccess) {
    return std::nullopt;
  }
  std::int64_t size = 0;
  const SystemCode code = file_size(handle, &size);
  static_cast<void>(close_file(handle));
  if (code != kSuccess) return std::nullopt;
  return size;
}

InterruptWatch::InterruptWatch() : watching_(start_interrupt_watch()) {}

InterruptWatch::~InterruptWatch() {
  if (watching_) end_interrupt_watch();
}

bool InterruptWatch::interrupted() const {
  return watching_ && interrupt_noticed();
}

ColumnMemory::ColumnMemory(std::size_t bytes) {
  data_ = static_cast<char*>(reserve_memory(bytes));
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
}

ColumnMemory::~ColumnMemory() { release_reserved_memory(data_, size_); }

void ColumnMemory::resize(std::size_t bytes) {
  void* moved = resize_reserved_memory(data_, size_, bytes);
  if (moved == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(moved);
  size_ = bytes;
}

void ColumnMemory::discard(std::size_t offset, std::size_t bytes) {
  if (offset >= size_) return;
  if (bytes > size_ - offset) bytes = size_ - offset;
  discard_memory_pages(data_ + offset, bytes);
}

}  // namespace msgdecode
