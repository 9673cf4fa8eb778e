// The platform layer over POSIX.
#include "runtime/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msgdecode {
namespace {

PlatformFaultHook g_fault_hook = nullptr;
ExitHook g_exit_hook = nullptr;
std::int32_t g_last_error = 0;

// The bytes kept of the pipe opened for reading, so that stepping back over
// lines can go back into them: the last kPipeHistory bytes taken from the
// pipe, in a ring. `received` counts every byte taken from the pipe and
// `position` is where the next read starts, at most kPipeHistory before it.
// The program reads one pipe at most; a second one open at the same time
// keeps nothing and cannot go back at all.
struct PipeHistory {
  FileHandle handle = kNoFile;
  std::int64_t received = 0;
  std::int64_t position = 0;
  unsigned char bytes[kPipeHistory];
};
PipeHistory g_pipe;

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

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kDisk;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::kPipe;
  return FileKind::kOther;
}

// A write to a pipe whose reader has gone must fail with EPIPE, and a write
// past the process's file-size limit with EFBIG, each ending the run with its
// diagnostic, not ending the process by a signal.
void ignore_write_signals() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  static_cast<void>(ignored);
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Keeps the bytes just taken from the history pipe.
void keep_pipe_bytes(const unsigned char* bytes, std::int32_t count) {
  for (std::int32_t i = 0; i < count;) {
    const auto offset =
        static_cast<std::int32_t>(g_pipe.received % kPipeHistory);
    std::int32_t run = kPipeHistory - offset;
    if (run > count - i) run = count - i;
    std::memcpy(g_pipe.bytes + offset, bytes + i,
                static_cast<std::size_t>(run));
    g_pipe.received += run;
    i += run;
  }
  g_pipe.position = g_pipe.received;
}

// Gives back kept bytes from the read position on, at most count of them.
std::int32_t kept_pipe_bytes(unsigned char* bytes, std::int32_t count) {
  std::int32_t total = 0;
  while (total < count && g_pipe.position < g_pipe.received) {
    const auto offset =
        static_cast<std::int32_t>(g_pipe.position % kPipeHistory);
    std::int64_t run = kPipeHistory - offset;
    if (run > count - total) run = count - total;
    if (run > g_pipe.received - g_pipe.position) {
      run = g_pipe.received - g_pipe.position;
    }
    std::memcpy(bytes + total, g_pipe.bytes + offset,
                static_cast<std::size_t>(run));
    total += static_cast<std::int32_t>(run);
    g_pipe.position += run;
  }
  return total;
}

// Whether `folder`, a path with every link in it resolved, is the folder of
// the process's own descriptors: /proc/<pid>/fd on Linux (where /dev/fd,
// /proc/self/fd and /proc/thread-self/fd lead), or /dev/fd where that is a
// file system of its own.
bool own_descriptor_folder(const char* folder) {
  const long pid = static_cast<long>(::getpid());
  char own[64];
  std::snprintf(own, sizeof own, "/proc/%ld/fd", pid);
  if (std::strcmp(folder, own) == 0) return true;
  std::snprintf(own, sizeof own, "/proc/%ld/task/%ld/fd", pid, pid);
  if (std::strcmp(folder, own) == 0) return true;
  return std::strcmp(folder, "/dev/fd") == 0;
}

// A descriptor number as that folder names it: decimal digits, no leading
// zero; -1 for any other name.
int descriptor_number(const char* text) {
  if (text[0] == '\0' || (text[0] == '0' && text[1] != '\0')) return -1;
  long number = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
    if (number > INT_MAX) return -1;
  }
  return static_cast<int>(number);
}

// The number of the open descriptor that `name` designates, or -1. The
// name's last component is looked up in its folder, with every link of the
// folder resolved; while that folder is not the descriptor folder and the
// component is a link, the link is followed. The entries of the descriptor
// folder are links too, to the files the descriptors are open on, and are
// never followed: "/dev/stdout" leads to "/proc/self/fd/1", which is
// descriptor 1, whatever file it is open on.
int own_descriptor_number(const char* name) {
  constexpr int kMostLinks = 40;
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s", name) >=
      static_cast<int>(sizeof path)) {
    return -1;
  }
  for (int links = 0; links <= kMostLinks; ++links) {
    char folder[PATH_MAX];
    char last[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
      std::snprintf(folder, sizeof folder, ".");
      std::snprintf(last, sizeof last, "%s", path);
    } else {
      const auto length = slash == path ? 1 : static_cast<int>(slash - path);
      std::snprintf(folder, sizeof folder, "%.*s", length, path);
      std::snprintf(last, sizeof last, "%s", slash + 1);
    }
    char resolved[PATH_MAX];
    if (::realpath(folder, resolved) == nullptr) return -1;
    if (own_descriptor_folder(resolved)) return descriptor_number(last);
    const char* base = std::strcmp(resolved, "/") == 0 ? "" : resolved;
    char entry[PATH_MAX];
    if (std::snprintf(entry, sizeof entry, "%s/%s", base, last) >=
        static_cast<int>(sizeof entry)) {
      return -1;
    }
    char target[PATH_MAX];
    const ssize_t size = ::readlink(entry, target, sizeof target - 1);
    if (size < 0) return -1;  // not a link: a file of its own
    target[size] = '\0';
    const int written =
        target[0] == '/'
            ? std::snprintf(path, sizeof path, "%s", target)
            : std::snprintf(path, sizeof path, "%s/%s", base, target);
    if (written >= static_cast<int>(sizeof path)) return -1;
  }
  return -1;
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

bool probe_file(const char* name, FileKind* kind) {
  if (injected_fault(PlatformCall::kProbe)) return false;
  // A named pipe is never opened to probe it: a reader that comes and goes
  // would let a waiting writer in, and the bytes it wrote would be lost when
  // the probe closed.
  struct stat named;
  if (::stat(name, &named) == 0 && S_ISFIFO(named.st_mode)) {
    if (kind != nullptr) *kind = FileKind::kPipe;
    return true;
  }
  // O_NONBLOCK keeps the probe of anything else from waiting.
  int fd = open_retrying(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed();
  if (kind != nullptr) {
    struct stat info;
    *kind =
        ::fstat(fd, &info) == 0 ? kind_of_mode(info.st_mode) : FileKind::kOther;
  }
  ::close(fd);
  return true;
}

bool open_existing_file(const char* name, bool write_access, FileHandle* out) {
  if (injected_fault(PlatformCall::kOpen)) return false;
  int flags = (write_access ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = open_retrying(name, flags);
  if (fd < 0) return failed();
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return failed();
  }
  *out = fd;
  return true;
}

bool open_pipe(const char* name, bool for_writing, FileHandle* out) {
  if (injected_fault(PlatformCall::kOpen)) return false;
  int fd = open_retrying(name, (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return failed();
  if (!for_writing && g_pipe.handle == kNoFile) {
    g_pipe.handle = fd;
    g_pipe.received = 0;
    g_pipe.position = 0;
  }
  *out = fd;
  return true;
}

bool create_file(const char* name, bool write_access, FileHandle* out) {
  if (injected_fault(PlatformCall::kCreate)) return false;
  int fd = open_retrying(
      name, (write_access ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed();
  *out = fd;
  return true;
}

bool open_own_descriptor(const char* name, FileHandle* out,
                         bool* write_access) {
  if (injected_fault(PlatformCall::kDuplicate)) return false;
  *out = kNoFile;
  const int number = own_descriptor_number(name);
  if (number < 0) return true;
  // A descriptor that is not open designates nothing: the name is then
  // opened as a file, and fails as a file that does not exist.
  const int flags = ::fcntl(number, F_GETFL);
  if (flags < 0) return true;
  const int fd = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed();
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return failed();
  }
  const int access = flags & O_ACCMODE;
  *write_access = access == O_WRONLY || access == O_RDWR;
#ifdef O_PATH
  if ((flags & O_PATH) != 0) *write_access = false;  // a name, not a file
#endif
  *out = fd;
  return true;
}

FileKind file_kind_of(FileHandle handle) {
  injected_fault(PlatformCall::kKind);
  struct stat info;
  if (::fstat(handle, &info) != 0) return FileKind::kOther;
  return kind_of_mode(info.st_mode);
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
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  const bool kept = handle == g_pipe.handle;
  std::int32_t total = kept ? kept_pipe_bytes(bytes, count) : 0;
  while (total < count) {
    ssize_t n =
        ::read(handle, bytes + total, static_cast<std::size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    if (n == 0) break;
    if (kept) keep_pipe_bytes(bytes + total, static_cast<std::int32_t>(n));
    total += static_cast<std::int32_t>(n);
  }
  *got = total;
  return true;
}

bool write_file(FileHandle handle, const void* buffer, std::int32_t count) {
  if (injected_fault(PlatformCall::kWrite)) return false;
  ignore_write_signals();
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
  if (handle == g_pipe.handle) {
    // Only the kept bytes can be read again.
    const std::int64_t oldest =
        g_pipe.received > kPipeHistory ? g_pipe.received - kPipeHistory : 0;
    if (offset < oldest || offset > g_pipe.received) {
      errno = ESPIPE;
      return failed();
    }
    g_pipe.position = offset;
    return true;
  }
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return failed();
  }
  return true;
}

bool set_end_of_file(FileHandle handle, std::int64_t length) {
  if (injected_fault(PlatformCall::kSetEnd)) return false;
  ignore_write_signals();
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return failed();
  return true;
}

bool close_file(FileHandle handle) {
  if (handle == g_pipe.handle) g_pipe.handle = kNoFile;
  if (injected_fault(PlatformCall::kClose)) {
    ::close(handle);  // the handle is released whatever the hook said
    return false;
  }
  if (::close(handle) != 0 && errno != EINTR) return failed();
  return true;
}

void write_standard_error(const char* text, std::size_t length) {
  ignore_write_signals();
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

void exit_process(int status) {
  if (g_exit_hook != nullptr) g_exit_hook(status);
  ::_exit(status);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

}  // namespace msgdecode
