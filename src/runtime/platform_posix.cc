// The platform layer over POSIX.
#include "runtime/platform_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/platform.h"
#include "runtime/platform_fault.h"

namespace msgdecode {
namespace {

// The system code of the failure the last system call reported.
SystemCode failure() { return system_code_for_errno(errno); }

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kDisk;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::kPipe;
  return FileKind::kOther;
}

int open_flags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      break;
  }
  return O_RDWR;
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The failure of a wait that the thread's interrupt check stopped.
SystemCode interrupted() {
  note_system_error(EINTR);
  return kInterrupted;
}

// Waits until `fd` is ready for `events` (or has hung up), asking the
// thread's interrupt check every slice and after a signal: for a thread
// whose check is polled.
SystemCode wait_until_ready(int fd, short events) {
  for (;;) {
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, kInterruptSlice);
    if (result > 0) return kSuccess;
    if (result < 0 && errno != EINTR) return failure();
    if (interrupt_requested()) return interrupted();
  }
}

// Writes all `length` bytes, completing partial writes and retrying an
// interrupted one. A failure is noted as the call's (system_code_for_errno)
// only when `note` is set; a write that takes no byte fails with
// kNothingWritten (its error number EIO) instead of being repeated. When
// `interruptible`, a write that has taken no byte yet waits as the thread's
// interrupt check says (interrupt_polled) and fails with kInterrupted when
// the check stops it; once a byte is taken the rest always follows.
SystemCode write_all(int fd, const char* bytes, std::size_t length,
                     bool note = true, bool interruptible = false) {
  bool taken = false;
  while (length > 0) {
    if (interruptible && !taken && interrupt_polled()) {
      if (SystemCode code = wait_until_ready(fd, POLLOUT)) return code;
    }
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) {
      if (interruptible && !taken && interrupt_requested()) {
        return interrupted();
      }
      continue;
    }
    taken = true;
    if (n <= 0) {
      if (!note) return kNothingWritten;
      if (n < 0) return failure();
      note_system_error(EIO);
      return kNothingWritten;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return kSuccess;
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

// The descriptors below kTrackedDescriptors that were open when the process
// started (record_descriptors_open_at_start), and whether they were
// recorded at all: a process that never called start_process counts every
// open descriptor as its own.
constexpr int kTrackedDescriptors = 1024;
bool open_at_start[kTrackedDescriptors];
bool descriptors_recorded = false;

// Notes which descriptors are open, in one poll of all the tracked numbers:
// a descriptor that is not open comes back as POLLNVAL.
void record_descriptors_open_at_start() {
  static pollfd probes[kTrackedDescriptors];
  for (int fd = 0; fd < kTrackedDescriptors; ++fd) {
    probes[fd].fd = fd;
    probes[fd].events = 0;
    probes[fd].revents = 0;
  }
  int result;
  do {
    result = ::poll(probes, kTrackedDescriptors, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return;  // nothing recorded: every descriptor counts
  for (int fd = 0; fd < kTrackedDescriptors; ++fd) {
    open_at_start[fd] = (probes[fd].revents & POLLNVAL) == 0;
  }
  descriptors_recorded = true;
}

// Whether descriptor `number` was open when the process started. A number
// past the tracked ones counts as open at start when it is open now: the
// few files a run opens take the lowest free numbers.
bool was_open_at_start(int number) {
  if (!descriptors_recorded || number >= kTrackedDescriptors) {
    return ::fcntl(number, F_GETFL) >= 0;
  }
  return open_at_start[number];
}

// errno values and the system codes whose texts describe them.
struct ErrnoMapping {
  int error_number;
  SystemCode code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, 3},         {ENOTDIR, 3},  {EACCES, 5},   {EPERM, 5},
    {EISDIR, 5},         {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112},
    {ENAMETOOLONG, 206}, {EROFS, 19},   {EMFILE, 4},   {ENFILE, 4},
};

}  // namespace

SystemCode system_code_for_errno(int error_number) {
  // Every failure of this face is mapped here, so it is noted here.
  note_system_error(error_number);
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.error_number == error_number) return mapping.code;
  }
  return kUnmappedErrnoBase + error_number;
}

std::int32_t error_number_of_code(SystemCode code) {
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.code == code) return mapping.error_number;
  }
  return code > kUnmappedErrnoBase ? code - kUnmappedErrnoBase : 0;
}

SystemCode system_code_of(std::int32_t system_error) {
  return system_code_for_errno(system_error);
}

bool error_names_folder(std::int32_t system_error) {
  return system_error == EISDIR;
}

SystemCode illegal_seek_code() { return system_code_for_errno(ESPIPE); }

bool reader_has_gone(SystemCode code) {
  return code == kUnmappedErrnoBase + EPIPE;
}

bool names_folder(const char* name) {
  struct stat info;
  return ::stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

const char* unmapped_system_text(SystemCode code) {
  if (code <= kUnmappedErrnoBase) return nullptr;
  return std::strerror(code - kUnmappedErrnoBase);
}

void start_process() {
  // A write to a pipe whose reader has gone fails with EPIPE, and one past
  // the file-size limit with EFBIG: each ends the run with its diagnostic,
  // not the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A name such as /dev/stdout designates a descriptor the process was
  // given: once a run has opened files, a descriptor that was closed at
  // start may be one of them, so what was open is noted before any file is
  // opened.
  record_descriptors_open_at_start();
}

namespace {

// The stop signal caught first, or 0: set by the handler, read by the
// run's thread (a lock-free atomic, safe in a handler).
std::atomic<int> g_caught_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void restore_default_action(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
}

// Notes the first stop signal; a second one ends the process at once: it
// is raised again with its default action, and is delivered as the
// handler returns.
extern "C" void on_stop_signal(int number) {
  if (g_caught_stop_signal.load() != 0) {
    restore_default_action(number);
    ::raise(number);
    return;
  }
  g_caught_stop_signal.store(number);
}

}  // namespace

void catch_stop_signals() {
  for (const int number : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) != 0) continue;
    if (before.sa_handler == SIG_IGN) continue;  // kept ignored, as at start
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call comes back
    ::sigaction(number, &action, nullptr);
  }
}

std::int32_t caught_stop_signal() { return g_caught_stop_signal.load(); }

const std::atomic<int>* stop_signal_flag() { return &g_caught_stop_signal; }

const char* stop_signal_name(std::int32_t signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void face::end_by_signal(std::int32_t signal) {
  restore_default_action(signal);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal ends the process
}

SystemCode check_descriptor_name(const char* name) {
  const int number = own_descriptor_number(name);
  if (number < 0 || was_open_at_start(number)) return kSuccess;
  return system_code_for_errno(EBADF);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

SystemCode face::probe_file(const char* name, FileKind* kind) {
  // A named pipe is never opened to probe it: a reader that comes and goes
  // would let a waiting writer in, and the bytes it wrote would be lost when
  // the probe closed.
  struct stat named;
  if (::stat(name, &named) == 0 && S_ISFIFO(named.st_mode)) {
    if (kind != nullptr) *kind = FileKind::kPipe;
    return kSuccess;
  }
  // O_NONBLOCK keeps the probe of anything else from waiting.
  int fd = open_retrying(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return failure();
  if (kind != nullptr) {
    struct stat info;
    *kind =
        ::fstat(fd, &info) == 0 ? kind_of_mode(info.st_mode) : FileKind::kOther;
  }
  ::close(fd);
  return kSuccess;
}

SystemCode face::open_existing_file(const char* name, Access access,
                                    FileHandle* out) {
  int fd = open_retrying(name, open_flags(access));
  if (fd < 0) return failure();
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return system_code_for_errno(EISDIR);
  }
  *out = fd;
  return kSuccess;
}

namespace {

// Opens a named pipe waiting for the other end, as the thread's interrupt
// check says: on a signal the check is asked; with a polled check the open
// itself does not wait (a reader's open then waits in poll for the first
// bytes or the writer's going, which is what its first read would wait
// for; a writer's open is tried again every slice while no reader is
// there), so that the check is asked every slice.
int open_pipe_interruptibly(const char* name, Access access, SystemCode* code) {
  const int flags = open_flags(access) | O_CLOEXEC;
  if (!interrupt_polled()) {
    for (;;) {
      const int fd = ::open(name, flags);
      if (fd >= 0) return fd;
      if (errno != EINTR) break;
      if (interrupt_requested()) {
        *code = interrupted();
        return -1;
      }
    }
    *code = failure();
    return -1;
  }
  int fd = -1;
  for (;;) {
    fd = ::open(name, flags | O_NONBLOCK);
    if (fd >= 0) break;
    if (errno != EINTR && !(errno == ENXIO && access == Access::kWrite)) {
      *code = failure();
      return -1;
    }
    if (errno == ENXIO) ::poll(nullptr, 0, kInterruptSlice);
    if (interrupt_requested()) {
      *code = interrupted();
      return -1;
    }
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    *code = failure();
    ::close(fd);
    return -1;
  }
  if (access == Access::kRead) {
    if ((*code = wait_until_ready(fd, POLLIN)) != kSuccess) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

SystemCode face::open_pipe(const char* name, Access access, FileHandle* out) {
  if (interrupt_check_held()) {
    SystemCode code = kSuccess;
    const int fd = open_pipe_interruptibly(name, access, &code);
    if (fd < 0) return code;
    *out = fd;
    return kSuccess;
  }
  int fd = open_retrying(name, open_flags(access));
  if (fd < 0) return failure();
  *out = fd;
  return kSuccess;
}

SystemCode face::create_file(const char* name, Access access, FileHandle* out) {
  int fd = open_retrying(name, open_flags(access) | O_CREAT, 0666);
  if (fd < 0) return failure();
  *out = fd;
  return kSuccess;
}

SystemCode face::open_own_descriptor(const char* name, FileHandle* out,
                                     Access* access) {
  *out = kNoFile;
  const int number = own_descriptor_number(name);
  if (number < 0) return kSuccess;
  // A descriptor that was not open when the process started is not one it
  // was given, even when a file of the run has taken its number since.
  if (!was_open_at_start(number)) return system_code_for_errno(EBADF);
  const int flags = ::fcntl(number, F_GETFL);
  if (flags < 0) return system_code_for_errno(EBADF);
  const int fd = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failure();
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return system_code_for_errno(EISDIR);
  }
  switch (flags & O_ACCMODE) {
    case O_WRONLY:
      *access = Access::kWrite;
      break;
    case O_RDWR:
      *access = Access::kReadWrite;
      break;
    default:
      *access = Access::kRead;
      break;
  }
#ifdef O_PATH
  if ((flags & O_PATH) != 0) *access = Access::kRead;  // a name, not a file
#endif
  *out = fd;
  return kSuccess;
}

FileKind face::file_kind_of(FileHandle handle) {
  struct stat info;
  if (::fstat(descriptor(handle), &info) != 0) return FileKind::kOther;
  return kind_of_mode(info.st_mode);
}

SystemCode face::file_size(FileHandle handle, std::int64_t* size) {
  struct stat info;
  if (::fstat(descriptor(handle), &info) != 0) return failure();
  *size = static_cast<std::int64_t>(info.st_size);
  return kSuccess;
}

SystemCode face::file_identity(FileHandle handle, FileIdentity* identity) {
  struct stat info;
  if (::fstat(descriptor(handle), &info) != 0) return failure();
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->index = static_cast<std::uint64_t>(info.st_ino);
  return kSuccess;
}

SystemCode face::read_file(FileHandle handle, void* buffer, std::int32_t count,
                           std::int32_t* got) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  std::int32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(descriptor(handle), bytes + total,
                       static_cast<std::size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) break;
    total += static_cast<std::int32_t>(n);
  }
  *got = total;
  return kSuccess;
}

SystemCode face::read_arrived(FileHandle handle, void* buffer,
                              std::int32_t count, std::int32_t* got) {
  if (interrupt_polled()) {
    if (SystemCode code = wait_until_ready(descriptor(handle), POLLIN)) {
      return code;
    }
  }
  for (;;) {
    const ssize_t n =
        ::read(descriptor(handle), buffer, static_cast<std::size_t>(count));
    if (n < 0) {
      if (errno != EINTR) return failure();
      if (interrupt_requested()) return interrupted();
      continue;
    }
    *got = static_cast<std::int32_t>(n);
    return kSuccess;
  }
}

std::int32_t usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < INT32_MAX ? static_cast<std::int32_t>(online)
                                          : 1;
}

namespace {

void* thread_main(void* thread) {
  const Thread* started = static_cast<const Thread*>(thread);
  started->body(started->context);
  return nullptr;
}

// Blocks on the calling thread the signals that stop a run, giving its mask
// before: a thread started meanwhile inherits the blocked mask, so those
// signals reach the main thread, whose handlers end the run.
sigset_t block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  return before;
}

}  // namespace

SystemCode face::start_thread(Thread* thread, std::size_t stack_bytes) {
  // The stack is mapped here, not by the thread library, which would keep
  // a joined thread's stack for a later thread: a join gives it back to the
  // system. Its lowest page stays unreadable, so that an overflow faults.
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page =
      page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  std::size_t size = (stack_bytes + page - 1) / page * page;
  const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  if (size < least) size = (least + page - 1) / page * page;
  void* mapped = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return failure();
  char* const low = static_cast<char*>(mapped);
  pthread_attr_t attributes;
  int result = ::mprotect(low, page, PROT_NONE) == 0 ? 0 : errno;
  if (result == 0) result = pthread_attr_init(&attributes);
  if (result == 0) {
    result = pthread_attr_setstack(&attributes, low + page, size);
    pthread_t id{};
    if (result == 0) {
      const sigset_t before = block_stop_signals();
      result = pthread_create(&id, &attributes, thread_main, thread);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    pthread_attr_destroy(&attributes);
    static_assert(sizeof id <= sizeof thread->handle);
    thread->handle = 0;
    std::memcpy(&thread->handle, &id, sizeof id);
  }
  if (result != 0) {
    ::munmap(mapped, size + page);
    return system_code_for_errno(result);
  }
  thread->stack = mapped;
  thread->stack_bytes = size + page;
  return kSuccess;
}

void join_thread(Thread* thread) {
  pthread_t id{};
  std::memcpy(&id, &thread->handle, sizeof id);
  pthread_join(id, nullptr);
  ::munmap(thread->stack, thread->stack_bytes);
  thread->handle = 0;
  thread->stack = nullptr;
  thread->stack_bytes = 0;
}

void* face::map_memory(std::size_t bytes) {
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void* face::remap_memory(void* mapping, std::size_t bytes,
                         std::size_t new_bytes) {
#if defined(__linux__)
  void* moved = ::mremap(mapping, bytes, new_bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
#else
  static_cast<void>(mapping);
  static_cast<void>(bytes);
  static_cast<void>(new_bytes);
  return nullptr;
#endif
}

void face::unmap_memory(void* mapping, std::size_t bytes) {
  ::munmap(mapping, bytes);
}

SystemCode face::write_file(FileHandle handle, const void* buffer,
                            std::int32_t count) {
  return write_all(descriptor(handle), static_cast<const char*>(buffer),
                   static_cast<std::size_t>(count), true, true);
}

namespace {

// Puts a descriptor in non-blocking mode for its lifetime, so that a write
// that cannot go on comes back at once.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
      changed_ = ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) == 0;
    }
  }
  ~NonBlocking() {
    if (changed_) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
  bool changed_ = false;
};

}  // namespace

SystemCode face::write_file_interruptibly(FileHandle handle, const void* buffer,
                                          std::int32_t count,
                                          std::int32_t* written) {
  const int fd = descriptor(handle);
  const char* bytes = static_cast<const char*>(buffer);
  const auto length = static_cast<std::size_t>(count);
  if (!interrupt_polled()) {
    const SystemCode code = write_all(fd, bytes, length, true, true);
    if (code == kSuccess) *written = count;
    return code;
  }
  const NonBlocking non_blocking(fd);
  std::size_t taken = 0;
  while (taken < length) {
    const ssize_t n = ::write(fd, bytes + taken, length - taken);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      *written = static_cast<std::int32_t>(taken);
      continue;
    }
    if (n == 0) {
      note_system_error(EIO);
      return kNothingWritten;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return failure();
    }
    if (interrupt_requested()) return interrupted();
    if (errno != EINTR) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, kInterruptSlice);
      if (interrupt_requested()) return interrupted();
    }
  }
  return kSuccess;
}

void discard_memory_pages(void* from, std::size_t bytes) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const auto page =
      page_size > 0 ? static_cast<std::uintptr_t>(page_size) : 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + bytes) / page * page;
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }
}

namespace {

// The host's SIGINT action while the watch is on, and whether Ctrl-C came.
struct sigaction g_host_interrupt;
std::atomic<bool> g_interrupt_noticed{false};
bool g_interrupt_watched = false;

// Notes Ctrl-C, then hands the signal to the host's handler.
extern "C" void note_interrupt(int number, siginfo_t* info, void* context) {
  g_interrupt_noticed.store(true);
  if ((g_host_interrupt.sa_flags & SA_SIGINFO) != 0) {
    g_host_interrupt.sa_sigaction(number, info, context);
  } else if (g_host_interrupt.sa_handler != SIG_DFL &&
             g_host_interrupt.sa_handler != SIG_IGN) {
    g_host_interrupt.sa_handler(number);
  }
}

}  // namespace

bool start_interrupt_watch() {
  struct sigaction current;
  if (g_interrupt_watched || ::sigaction(SIGINT, nullptr, &current) != 0) {
    return false;
  }
  if ((current.sa_flags & SA_SIGINFO) == 0 &&
      (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
    return false;
  }
  g_host_interrupt = current;
  g_interrupt_noticed.store(false);
  struct sigaction mine {};
  mine.sa_sigaction = note_interrupt;
  mine.sa_flags = SA_SIGINFO | SA_ONSTACK;  // no SA_RESTART
  sigemptyset(&mine.sa_mask);
  g_interrupt_watched = ::sigaction(SIGINT, &mine, nullptr) == 0;
  return g_interrupt_watched;
}

void end_interrupt_watch() {
  if (!g_interrupt_watched) return;
  ::sigaction(SIGINT, &g_host_interrupt, nullptr);
  g_interrupt_watched = false;
}

bool interrupt_noticed() { return g_interrupt_noticed.load(); }

SystemCode face::seek_file(FileHandle handle, std::int64_t offset) {
  if (::lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return failure();
  }
  return kSuccess;
}

SystemCode face::set_end_of_file(FileHandle handle, std::int64_t length) {
  int result;
  do {
    result = ::ftruncate(descriptor(handle), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return failure();
  return kSuccess;
}

SystemCode face::close_file(FileHandle handle) {
  if (::close(descriptor(handle)) != 0 && errno != EINTR) return failure();
  return kSuccess;
}

void write_standard_error(const char* text, std::size_t length) {
  static_cast<void>(write_all(STDERR_FILENO, text, length, false));
}

SystemCode write_standard_output(const char* text, std::size_t length) {
  return write_all(STDOUT_FILENO, text, length);
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool environment_value(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

SystemCode face::create_new_file(const char* name, FileHandle* out) {
  const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return failure();
  *out = fd;
  return kSuccess;
}

SystemCode face::replace_file(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? kSuccess : failure();
}

SystemCode face::remove_file(const char* name) {
  return ::unlink(name) == 0 ? kSuccess : failure();
}

SystemCode face::make_folder(const char* name) {
  if (::mkdir(name, 0777) == 0) return kSuccess;
  if (errno == EEXIST && names_folder(name)) return kSuccess;
  return failure();
}

SystemCode face::identity_of_name(const char* name, FileIdentity* identity) {
  struct stat info;
  if (::stat(name, &info) != 0) return failure();
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->index = static_cast<std::uint64_t>(info.st_ino);
  return kSuccess;
}

SystemCode open_standard_input(FileHandle* out) {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failure();
  *out = fd;
  return kSuccess;
}

SystemCode absolute_name(const std::string& name, std::string* out) {
  std::string whole;
  if (name.empty() || name[0] != '/') {
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE) return failure();
      folder.resize(folder.size() * 2);
    }
    whole = folder.c_str();
    whole += '/';
  }
  whole += name;
  // The parts, "." and empty ones dropped, ".." taking the one before.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  out->clear();
  for (const std::string& part : parts) {
    out->push_back('/');
    out->append(part);
  }
  if (out->empty()) out->push_back('/');
  return kSuccess;
}

std::string system_error_text(std::int32_t system_error) {
  char buffer[256];
  // The GNU strerror_r gives its text (maybe not in the buffer); the XSI one
  // fills the buffer. Both are handled by the type of the answer.
  const auto answer = ::strerror_r(system_error, buffer, sizeof buffer);
  if constexpr (std::is_same_v<decltype(answer), const int>) {
    if (answer != 0) return "Unknown error " + std::to_string(system_error);
    return buffer;
  } else {
    return answer;
  }
}

}  // namespace msgdecode
