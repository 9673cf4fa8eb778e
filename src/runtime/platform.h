// The platform layer: the only code of msgdecode that calls the operating
// system, one header with two faces (platform_posix.cc, platform_win32.cc).
// Its calls of files, threads and memory are the rows of platform_calls.inc,
// each one a fault hook can fail. A call that can fail gives a SystemCode (0:
// success); no state but the hooks and last_system_error; no file is locked.
#ifndef MSGDECODE_RUNTIME_PLATFORM_H_
#define MSGDECODE_RUNTIME_PLATFORM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msgdecode {

// An open file: a descriptor on POSIX, a HANDLE on Windows, both held as an
// integer. kNoFile is -1 on both (INVALID_HANDLE_VALUE on Windows).
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// A system code: 0 for success, otherwise the key of the system message
// table (2 file not found, 3 path not found, 5 access denied, 112 disk
// full, ...). On Windows it is GetLastError's value itself. On POSIX errno is
// mapped through one table (ENOENT 3, EACCES 5, ENOSPC 112, ...); an errno
// with no entry becomes kUnmappedErrnoBase + errno, whose text is the
// operating system's own (unmapped_system_text).
using SystemCode = std::int32_t;
inline constexpr SystemCode kSuccess = 0;
inline constexpr SystemCode kUnmappedErrnoBase = 20000;

// The system's own error number of this thread's last failed call of the
// layer (errno; GetLastError's value on Windows); for a failure the fault hook
// made, the first errno the table maps to its code (5 -> EACCES; 0 when none).
// Read it right after the failure: the next one replaces it.
std::int32_t last_system_error();

// Makes `code`, a failure that no system call of this layer reported (a
// caller's read function, a seek beyond a pipe's kept bytes), the one
// last_system_error gives: the system's error number for that code, as for
// a failure the fault hook made. Returns `code`.
//   note_failure_code(illegal_seek_code()) on Linux -> last_system_error()
//   ESPIPE
SystemCode note_failure_code(SystemCode code);

// Makes `number` what last_system_error gives: for a failure reported later
// than the call that failed (a read the window made early).
void restore_system_error(std::int32_t number);

// The system code of the operating system's own error number (errno on
// POSIX, through the one table; GetLastError's value itself on Windows),
// and whether that number says the file is a folder (EISDIR on POSIX;
// never on Windows, which refuses a folder as access denied, 5).
//   system_code_of(ENOSPC) -> 112 on Linux; system_code_of(5) -> 5 on
//   Windows; error_names_folder(EISDIR) -> true on Linux
SystemCode system_code_of(std::int32_t system_error);
bool error_names_folder(std::int32_t system_error);

// The code a seek back on a pipe beyond the bytes kept from it fails with:
// "Illegal seek" on POSIX (ESPIPE, unmapped), 132 on Windows
// (ERROR_SEEK_ON_DEVICE).
SystemCode illegal_seek_code();

// The operating system's own text for a code that the fixed system message
// table does not hold (POSIX: strerror of an unmapped errno), or nullptr.
const char* unmapped_system_text(SystemCode code);

// True when `name` is an existing folder; looks the name up without opening
// it. Tells a folder from a refused permission where both give code 5.
//   names_folder("/tmp") -> true, names_folder("/etc/passwd") -> false
bool names_folder(const char* name);

// What a handle refers to. Only disk files are collected into blocks and cut;
// a character device is never cut.
enum class FileKind { kDisk, kCharacterDevice, kPipe, kOther };

// Identifies an open file, to tell whether two handles name the same file
// (POSIX: device and inode; Windows: volume serial number and file index).
// Works for pipes and FIFOs as well as disk files.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// The direction in which a file is opened.
enum class Access { kRead, kWrite, kReadWrite };

// The calls a fault hook can make fail, by kind (kOpen for open_existing_file
// and open_pipe, kRead for read_file and read_arrived, ...), as the rows of
// platform_calls.inc list them; and how many kinds there are.
#define MSGDECODE_PLATFORM_KIND(kind) kind,
enum class PlatformCall {
#include "runtime/platform_calls.inc"
};
#define MSGDECODE_PLATFORM_KIND(kind) +1
inline constexpr int kPlatformCallKinds = 0
#include "runtime/platform_calls.inc"
    ;

// Who makes a call: the main thread (the committer of a run, or any
// single-threaded program), or a worker of a threaded decoding. A worker's
// calls may fail without failing the run, so a test fails them through
// their own hook. Each thread is the committer until it says otherwise.
enum class PlatformCaller { kCommitter, kWorker };

// Marks the calls this thread makes from now on, and tells whose they are.
void set_platform_caller(PlatformCaller caller);
PlatformCaller platform_caller();

// Marks the calls of the current thread as the given caller's for its
// lifetime, then restores the mark before it.
class ScopedPlatformCaller {
 public:
  explicit ScopedPlatformCaller(PlatformCaller caller)
      : before_(platform_caller()) {
    set_platform_caller(caller);
  }
  ~ScopedPlatformCaller() { set_platform_caller(before_); }
  ScopedPlatformCaller(const ScopedPlatformCaller&) = delete;
  ScopedPlatformCaller& operator=(const ScopedPlatformCaller&) = delete;

 private:
  PlatformCaller before_;
};

// A fault hook sees every call first: 0 lets it go ahead, a system code (3,
// 5, 112 ...) makes it fail with that code as the system would. The
// committer's calls ask the hook of set_platform_fault_hook, a worker's that
// of set_worker_fault_hook, which must be safe from several threads at once.
// Set neither while a threaded decoding runs.
using PlatformFaultHook = SystemCode (*)(PlatformCall call);
void set_platform_fault_hook(PlatformFaultHook hook);
void set_worker_fault_hook(PlatformFaultHook hook);

// The failure by offset: every read of a source (stream.h) whose bytes
// include byte `offset` of it (from its first byte) fails with `code`, giving
// none, whoever reads, as a failing medium does; reads before or after it go
// ahead. 0 clears it; set it before a run, like the hook.
//   set_read_fault_at(300000, 31): a disk listing's first read (0 to
//   327,680) fails with 31, "A device of the system is not working."
void set_read_fault_at(std::int64_t offset, SystemCode code);

// The code a read of `count` bytes from byte `offset` of a source fails
// with by set_read_fault_at (its error number noted as the failing call's),
// or 0.
SystemCode injected_read_fault(std::int64_t offset, std::int32_t count);

// Prepares the process at program start, before any file is opened: on POSIX
// SIGPIPE and SIGXFSZ ignored (such a write fails with its error instead), and
// the descriptors open now noted (the first 1,024), so that /dev/fd/N names
// one the process was given. Programs call it once; an in-process test runner
// at the start of each run.
void start_process();

// Interrupting a wait: a thread's interrupt check is asked by its calls that
// wait on another party (a named pipe's open, read_arrived, a write that took
// nothing) when the system interrupts them and, if polled, every
// kInterruptSlice ms (the how: docs/reliability.md). A call it stops fails
// with kInterrupted, no byte taken; a begun write is completed; no check:
// every interruption retried.
//   ScopedInterruptCheck check({asked, &flag, InterruptWake::kPolled});
//   read_arrived(fifo, b, 8192, &got) -> kInterrupted ~50 ms after `asked`
using InterruptCheck = bool (*)(void* context);
// How a thread's waits learn of a stop: by the signal alone (the thread
// that catches the program's stop signals), or also by asking the check
// every slice.
enum class InterruptWake { kSignal, kPolled };
struct InterruptSetting {
  InterruptCheck check = nullptr;  // nullptr: no check
  void* context = nullptr;
  InterruptWake wake = InterruptWake::kSignal;
};
inline constexpr SystemCode kInterrupted = -1;
inline constexpr int kInterruptSlice = 50;

// Sets the current thread's interrupt check, giving the one before it.
InterruptSetting set_interrupt_check(const InterruptSetting& setting);
// True when the current thread has a check and it says stop.
bool interrupt_requested();

// Holds an interrupt check on the current thread for its lifetime, then
// restores the one before it.
class ScopedInterruptCheck {
 public:
  explicit ScopedInterruptCheck(const InterruptSetting& setting)
      : before_(set_interrupt_check(setting)) {}
  ~ScopedInterruptCheck() { set_interrupt_check(before_); }
  ScopedInterruptCheck(const ScopedInterruptCheck&) = delete;
  ScopedInterruptCheck& operator=(const ScopedInterruptCheck&) = delete;

 private:
  InterruptSetting before_;
};

// Catches the programs' stop signals: SIGTERM, SIGINT, SIGHUP on POSIX (each
// unless ignored at start, as nohup's SIGHUP), Ctrl-C and Ctrl-Break on
// Windows. The first is noted and makes the calls it meets come back; a
// second ends the process at once. From the main thread, after start_process.
void catch_stop_signals();
// The stop signal caught, or 0: on POSIX the signal's number (SIGTERM 15),
// on Windows 2 for Ctrl-C and 21 for Ctrl-Break.
std::int32_t caught_stop_signal();
// The flag caught_stop_signal reads, 0 until a stop signal is caught: a run
// reads it before each message (Run::stop_flag) and calls
// caught_stop_signal only once it is set.
const std::atomic<int>* stop_signal_flag();
// The name the programs give a stop signal: "SIGTERM", "SIGINT", "SIGHUP";
// "Ctrl-C", "Ctrl-Break" on Windows.
const char* stop_signal_name(std::int32_t signal);
// Writes "<program>: stopped by <name>\n" to stderr, then ends the process
// as the signal would (Windows: STATUS_CONTROL_C_EXIT), so a shell sees it.
//   end_by_stop_signal("msgdecode", SIGTERM): "msgdecode: stopped by
//   SIGTERM\n", then death by SIGTERM
[[noreturn]] void end_by_stop_signal(const char* program, std::int32_t signal);

// The program's arguments 1 on, as the user gave them, never cut: argv as
// the system split it on POSIX; on Windows the command line of the process
// (GetCommandLineA) split by the program's own rules (runtime/arguments),
// token 0 skipped whole.
std::vector<std::string> program_arguments(int argc, char** argv);

// The same arguments held in one block of the run's memory (allocate_memory,
// so that a fault hook can refuse it), released with the object.
//   ProgramArguments a; a.take(3, {"msgdecode", "in.txt", "out.txt"})
//   -> true; a.count() 2, a.text(0) "in.txt", a.length(1) 7
class ProgramArguments {
 public:
  ProgramArguments() = default;
  ~ProgramArguments();
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  // Takes the program's arguments (see program_arguments); false, holding
  // none, when no memory is left for them.
  bool take(int argc, char** argv);

  std::int32_t count() const { return count_; }
  // Argument i (from 0: the program's argument 1), NUL-terminated, and its
  // length.
  const char* text(std::int32_t i) const { return texts_[i]; }
  std::int32_t length(std::int32_t i) const { return lengths_[i]; }

 private:
  void* block_ = nullptr;
  const char** texts_ = nullptr;
  std::int32_t* lengths_ = nullptr;
  std::int32_t count_ = 0;
};

// Threads and the memory they hold.
//
// A thread of the process: start_thread runs body(context) on a new thread,
// which the system reads from this object, so it stays at its address until
// join_thread has returned.
using ThreadBody = void (*)(void* context);
struct Thread {
  ThreadBody body = nullptr;
  void* context = nullptr;
  std::uintptr_t handle = 0;  // pthread_t on POSIX, the HANDLE on Windows
  // POSIX: the mapping of the thread's stack, given back at the join.
  void* stack = nullptr;
  std::size_t stack_bytes = 0;
};

// The calls the fault hook sees, declared from their rows of
// platform_calls.inc, where the contract of each stands: the files'
// (probe_file, open_existing_file, create_file, read_file, write_file,
// close_file, ...), start_thread, allocate_memory and reallocate_memory.
#define MSGDECODE_PLATFORM_CALL(Result, name, parameters, arguments, kind, \
                                rule)                                      \
  Result name parameters;
#include "runtime/platform_calls.inc"

// Fails with "Bad file descriptor" (EBADF's code) when `name` designates a
// descriptor of the process (/dev/stdin, /dev/fd/N, ... as for
// open_own_descriptor) that was not open when the process started; succeeds
// for any other name, and always on Windows. With descriptor 0 closed at
// start, check_descriptor_name("/dev/stdin") fails even after a file has
// taken descriptor 0; check_descriptor_name("in.txt") -> 0.
SystemCode check_descriptor_name(const char* name);
// The number of processors this process may run on: the CPUs of its
// affinity mask on Linux, the active processors on Windows; at least 1.
std::int32_t usable_processors();

// Waits for a started thread to end and releases it.
void join_thread(Thread* thread);

// Makes now the calling thread's share of the C++ run-time state an
// exception needs; false, nothing made, when no memory is spared. A run-time
// loaded after start (the Python module's) makes it at a thread's first
// exception, a refusal then ending the process: a thread given false throws
// nothing.
bool prepare_thread_for_exceptions();

// A thread's hook that gives memory back when the system refuses it some:
// true when it freed something (allocate_memory asks once more), false when
// nothing is left. A refusal the fault hook makes is final and asks no hook.
using MemoryReclaim = bool (*)(void* context);

// Sets the calling thread's reclaim hook for its lifetime (nullptr for
// none), then restores the one before it.
//   ScopedMemoryReclaim reclaim(stop_workers, &engine);
class ScopedMemoryReclaim {
 public:
  ScopedMemoryReclaim(MemoryReclaim reclaim, void* context);
  ~ScopedMemoryReclaim();
  ScopedMemoryReclaim(const ScopedMemoryReclaim&) = delete;
  ScopedMemoryReclaim& operator=(const ScopedMemoryReclaim&) = delete;

 private:
  MemoryReclaim reclaim_before_;
  void* context_before_;
};

// Writes bytes to the standard error stream exactly as given (no text-mode
// translation), unbuffered; failures are ignored.
void write_standard_error(const char* text, std::size_t length);

// Writes bytes to the standard output stream exactly as given (no
// text-mode translation), completing partial writes. msgdecode itself never
// writes there; msgdecode-explain writes its report there.
SystemCode write_standard_output(const char* text, std::size_t length);

// A handle of the standard input stream, to read as a listing and close
// with close_file: a duplicate, so that closing it leaves the stream
// itself open. Fails as the system does when there is no standard input.
SystemCode open_standard_input(FileHandle* out);

// `name` as an absolute name, made without looking at the file: on POSIX
// the current folder put in front of a relative name, then "." and empty
// parts dropped and each ".." taking away the part before it (the root
// keeps its own ".."); on Windows GetFullPathNameA's answer, with
// backslashes. Fails as the system does when the current folder cannot
// be had.
//   absolute_name("a/../b/./c.txt", &out) in /home/u -> "/home/u/b/c.txt"
SystemCode absolute_name(const std::string& name, std::string* out);

// The operating system's own words for its error number `system_error`
// (errno on POSIX, as strerror gives it; a GetLastError value on Windows,
// as FormatMessage gives it, without its line end):
//   system_error_text(ENOENT) -> "No such file or directory" on Linux
std::string system_error_text(std::int32_t system_error);

// True when the standard error stream is a terminal (a console on Windows).
bool standard_error_is_terminal();

// The value of an environment variable into *value; false when it is not
// set.
bool environment_value(const char* name, std::string* value);

// Gives back a block of allocate_memory or reallocate_memory (nullptr: none).
void release_memory(void* block);

// How many requests of allocate_memory and reallocate_memory this thread has
// had refused (by the system or the fault hook) since it began: a failure
// with "Buffer allocation failed" that moved it was memory running out, one
// that did not was a size over a fixed limit.
std::uint64_t refused_memory_requests();

// For the library's table files and its hosts (the Python module): a write a
// stop can end mid-way, memory for result columns, a host's Ctrl-C noticed.

// Gives back a block of reserve_memory (platform_calls.inc) of `bytes`
// bytes, its present size; nullptr is ignored.
void release_reserved_memory(void* block, std::size_t bytes);

// Gives the whole pages of memory within [from, from + bytes) back to the
// system: their bytes are not kept, and they hold no memory until written
// again (on Linux they then read as zeros; on Windows the pages are kept as
// they are). For blocks of reserve_memory whose caller no longer needs part
// of them.
void discard_memory_pages(void* from, std::size_t bytes);

// Ctrl-C watched on the main thread of a host with a handler of its own:
// start_interrupt_watch puts one in front that notes it (interrupt_noticed),
// hands it on to the host's and lets the calls it interrupts fail (EINTR);
// false, nothing changed, when the host has none (always true on Windows).
// end_interrupt_watch puts the host's back. One watch at a time.
bool start_interrupt_watch();
void end_interrupt_watch();
// Whether Ctrl-C came since the watch started.
bool interrupt_noticed();

// True when `code` says that the reader of a pipe has gone: EPIPE on POSIX,
// ERROR_BROKEN_PIPE (109) or ERROR_NO_DATA (232) on Windows.
//   reader_has_gone(illegal_seek_code()) -> false
bool reader_has_gone(SystemCode code);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_H_
