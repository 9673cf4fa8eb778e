// The platform layer: the only code of msgdecode that calls the operating
// system. One header, two faces chosen by the build: platform_posix.cc and
// platform_win32.cc. Files, the standard error stream, the environment, the
// command line and memory all go through here, so that tests can make any
// call fail (see set_platform_fault_hook). The calls the fault hook sees are
// listed once, in platform_calls.inc, from which they are declared here, in
// each face (platform_fault.h) and given their hook (platform.cc).
//
// Every call that can fail returns a SystemCode: 0 on success, otherwise the
// system code of the failure. Nothing here keeps state between calls except
// the fault hook, which is a test seam, and the error number of the last
// failure (last_system_error). Files are never locked: other
// processes stay free to read and write them.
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

// The operating system's own error number of the last call of the platform
// layer on this thread that failed: errno on POSIX (EISDIR for a folder
// refused as access denied), GetLastError's value on Windows; for a failure
// the fault hook made, the number the system gives for that code (on POSIX
// the first errno the mapping table turns into it: 5 gives EACCES; 0 when
// no errno gives the code). Read
// right after the failure: the next failing call replaces it. The one piece
// of state of the platform layer besides the fault hook, kept per thread.
std::int32_t last_system_error();

// Makes `code`, a failure that no system call of this layer reported (a
// caller's read function, a seek beyond a pipe's kept bytes), the one
// last_system_error gives: the system's error number for that code, as for
// a failure the fault hook made. Returns `code`.
//   note_failure_code(illegal_seek_code()) on Linux -> last_system_error()
//   ESPIPE
SystemCode note_failure_code(SystemCode code);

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

// A fault hook sees every call before it is made; it returns 0 to let the
// call go ahead or a system code (3, 5, 112, ...) to make the call fail with
// that code, exactly as if the operating system had reported it. The
// committer's calls go to the hook set by set_platform_fault_hook, a
// worker's to the one set by set_worker_fault_hook, from whatever thread
// they are made: a worker's hook must be safe to call from several threads
// at once. Setting a hook while a threaded decoding runs is not allowed.
using PlatformFaultHook = SystemCode (*)(PlatformCall call);
void set_platform_fault_hook(PlatformFaultHook hook);
void set_worker_fault_hook(PlatformFaultHook hook);

// A failure by offset of the reads of a listing, beside the hook: every read
// of a stream's byte source (runtime/stream.h) asked for bytes that include
// byte `offset` of its source (counted from the first byte the source gives)
// fails with `code` and gives none, whoever makes it, as a failing medium
// fails every reader at that byte; a read that ends before it, or starts
// after it, goes ahead. A code of 0 clears it. Set it before a run, like the
// hook.
//   set_read_fault_at(300000, 31): a disk listing's first read (0 to
//   327,680) fails with 31, "A device of the system is not working."
void set_read_fault_at(std::int64_t offset, SystemCode code);

// The code a read of `count` bytes from byte `offset` of a source fails
// with by set_read_fault_at (its error number noted as the failing call's),
// or 0.
SystemCode injected_read_fault(std::int64_t offset, std::int32_t count);

// Prepares the process once at program start, before any file is opened:
// on POSIX, SIGPIPE and SIGXFSZ are ignored so that a write to a departed
// reader or past a file-size limit fails with its error instead of ending
// the process; the process's descriptors open at this moment are noted (the
// first 1,024 numbers), so that a name of one of them (open_own_descriptor,
// check_descriptor_name) means a descriptor the process was given, not one
// a file of the run took since. Programs call it first, once; an
// in-process test runner calls it at the start of each run it makes, which
// notes the descriptors open then.
void start_process();

// Interrupting a wait. A thread may hold an interrupt check while it works:
// the calls it makes that wait for another party (a named pipe's open
// waiting for the other end, read_arrived waiting for bytes, a write that
// has taken nothing yet) ask the check whether to stop when the system
// interrupts them (EINTR from a signal on POSIX, ERROR_OPERATION_ABORTED
// from a cancelled call on Windows) and, when the check is polled, at least
// every kInterruptSlice milliseconds of waiting, since a call on another
// thread is never interrupted by a signal. A call the check stops fails with
// kInterrupted and has taken no byte; a write that has taken part of its
// bytes is always completed, so a file never holds a cut line. Without a
// check every interruption is retried.
//   ScopedInterruptCheck check({asked, &flag, InterruptWake::kPolled});
//   read_arrived(fifo, b, 8192, &got) -> kInterrupted some 50 ms after
//   `asked` returns true, nothing having arrived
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

// The programs' stop signals. On POSIX, SIGTERM, SIGINT and SIGHUP are
// caught, each only when it was not ignored at start (a run started with
// nohup keeps ignoring SIGHUP), by a handler that notes the first one and
// lets the system calls it interrupts fail with EINTR (no SA_RESTART); a
// second one ends the process at once, by its default action. On Windows
// the console's Ctrl-C and Ctrl-Break are caught the same way, a blocked
// read or write of the main thread being cancelled (CancelSynchronousIo)
// so that it comes back. Call from the main thread, after start_process.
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
// Writes "<program>: stopped by <name>" and a line feed to the standard
// error stream, then ends the process as the signal would have ended it
// (the default action restored and the signal raised again; on Windows the
// exit status of a Ctrl-C death, STATUS_CONTROL_C_EXIT), so that a shell or
// xargs sees the death by that signal.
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

// Makes now, while memory can be had, the calling thread's share of the C++
// run-time's per-thread state that an exception needs: false, having made
// nothing, when the system spares no memory at this moment. Where the
// run-time is a shared library loaded after the program started (the
// Python module's), it makes that state at a thread's first exception, and
// a refusal then ends the process: a thread that got false throws nothing.
bool prepare_thread_for_exceptions();

// A hook of one thread that gives memory back when the system refuses that
// thread an allocation: it frees what it can and gives true when it freed
// something, so that allocate_memory and reallocate_memory ask the system
// once more; false when it has nothing left to free. A refusal the fault
// hook makes is final and calls no reclaim hook, so that a test's failures
// fall where it put them.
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

// A write a stop can end mid-way, memory for columns of results, and a
// host's own Ctrl-C noticed: for the library's table files and for a
// program that hosts the library (the Python module).
//
// Gives back a block of reserve_memory (platform_calls.inc) of `bytes`
// bytes, its present size; nullptr is ignored.
void release_reserved_memory(void* block, std::size_t bytes);

// Gives the whole pages of memory within [from, from + bytes) back to the
// system: their bytes are not kept, and they hold no memory until written
// again (on Linux they then read as zeros; on Windows the pages are kept as
// they are). For blocks of reserve_memory whose caller no longer needs part
// of them.
void discard_memory_pages(void* from, std::size_t bytes);

// Ctrl-C watched on the main thread of a host that has a handler of its own
// for it: start_interrupt_watch puts a handler in front of the host's that
// notes the signal (interrupt_noticed) and then hands it to the host's, so
// that the host reacts as it would have, and lets the system calls it
// interrupts fail with EINTR (no SA_RESTART). It starts only when such a
// handler is in place (SIGINT neither ignored nor at its default action on
// POSIX; always on Windows, where a console control handler in front of the
// others notes Ctrl-C and passes it on): false otherwise, and nothing
// changes. end_interrupt_watch puts the host's handler back. One watch at a
// time, from the main thread.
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
