// The platform layer over POSIX.
#include "runtime/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace msgdecode {
namespace {

PlatformFaultHook g_fault_hook = nullptr;
std::int32_t g_last_error = 0;

// Asks the fault hook whether this call is to fail; when it is, the error is
// recorded as if the operating system had reported it.
bool injected_fault(PlatformCall call) {
  if (g_fault_hook == nullptr) return false;
  int error_number = g_fault_hook(call);
  if (error_number == 0) return false;
  errno = error_number;
  g_last_error = system_code_for_errno(error_number);
  return true;
}

bool failed() {
  g_last_error = system_code_for_errno(errno);
  return false;
}

// errno values and the system codes whose texts describe them.
struct ErrnoMapping {
  int error_number;
  std::int32_t code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, 3},   {ENOTDIR, 3},     {EACCES, 5},  {EPERM, 5},
    {EISDIR, 5},   {ENOSPC, 112},    {EDQUOT, 112}, {EFBIG, 112},
    {ENAMETOOLONG, 206}, {EROFS, 19}, {EMFILE, 4},  {ENFILE, 4},
};

}  // namespace

void set_platform_fault_hook(PlatformFaultHook hook) { g_fault_hook = hook; }

std::int32_t system_code_for_errno(int error_number) {
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.error_number == error_number) return mapping.code;
  }
  return kUnmappedErrnoBase + error_number;
}

const char* unmapped_system_text(std::int32_t code) {
  if (code <= kUnmappedErrnoBase) return nullptr;
  return std::strerror(code - kUnmappedErrnoBase);
}

std::int32_t last_system_error() { return g_last_error; }

bool probe_file(const char* name) {
  if (injected_fault(PlatformCall::kProbe)) return false;
  // O_NONBLOCK keeps the probe of a FIFO from waiting for a writer.
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed();
  ::close(fd);
  return true;
}

bool open_existing_file(const char* name, bool write_access, FileHandle* out) {
  if (injected_fault(PlatformCall::kOpen)) return false;
  int flags = (write_access ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed();
  *out = fd;
  return true;
}

bool create_file(const char* name, FileHandle* out) {
  if (injected_fault(PlatformCall::kCreate)) return false;
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed();
  *out = fd;
  return true;
}

FileKind file_kind_of(FileHandle handle) {
  injected_fault(PlatformCall::kKind);
  struct stat info;
  if (::fstat(handle, &info) != 0) return FileKind::kOther;
  if (S_ISREG(info.st_mode)) return FileKind::kDisk;
  if (S_ISCHR(info.st_mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileKind::kPipe;
  return FileKind::kOther;
}

bool file_size(FileHandle handle, std::int64_t* size) {
  if (injected_fault(PlatformCall::kSize)) return false;
  struct stat info;
  if (::fstat(handle, &info) != 0) return failed();
  *size = static_cast<std::int64_t>(info.st_size);
  return true;
}

bool file_identity(FileHandle handle, FileIdentity* identity) {
  if (injected_fault(PlatformCall::kIdentity)) return false;
  struct stat info;
  if (::fstat(handle, &info) != 0) return failed();
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool read_file(FileHandle handle, void* buffer, std::int32_t count,
               std::int32_t* got) {
  if (injected_fault(PlatformCall::kRead)) return false;
  char* bytes = static_cast<char*>(buffer);
  std::int32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(handle, bytes + total,
                       static_cast<std::size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    if (n == 0) break;
    total += static_cast<std::int32_t>(n);
  }
  *got = total;
  return true;
}

bool write_file(FileHandle handle, const void* buffer, std::int32_t count) {
  if (injected_fault(PlatformCall::kWrite)) return false;
  const char* bytes = static_cast<const char*>(buffer);
  std::int32_t total = 0;
  while (total < count) {
    ssize_t n = ::write(handle, bytes + total,
                        static_cast<std::size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    total += static_cast<std::int32_t>(n);
  }
  return true;
}

bool seek_file(FileHandle handle, std::int64_t offset) {
  if (injected_fault(PlatformCall::kSeek)) return false;
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return failed();
  }
  return true;
}

bool set_end_of_file(FileHandle handle, std::int64_t length) {
  if (injected_fault(PlatformCall::kSetEnd)) return false;
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return failed();
  return true;
}

bool close_file(FileHandle handle) {
  if (injected_fault(PlatformCall::kClose)) {
    ::close(handle);  // the handle is released whatever the hook said
    return false;
  }
  if (::close(handle) != 0 && errno != EINTR) return failed();
  return true;
}

void write_standard_error(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

const char* environment_value(const char* name) { return std::getenv(name); }

void* allocate_memory(std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* reallocate_memory(void* block, std::size_t size) {
  if (injected_fault(PlatformCall::kAllocate)) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void release_memory(void* block) { std::free(block); }

void exit_process(int status) { ::_exit(status); }

}  // namespace msgdecode
