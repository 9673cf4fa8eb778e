// The platform layer over Win32.
//
// Every failure code is GetLastError's value itself: the system message
// table is keyed by these codes, so nothing is mapped. Files are opened
// through the ANSI calls, with the names exactly as the command line gave
// them, and always share reading and writing with other processes.
#include "runtime/platform_win32.h"

#include "runtime/platform.h"
#include "runtime/platform_fault.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/arguments.h"

namespace msgdecode {
namespace {

// A failure the face finds itself, without a system call that failed.
SystemCode own_failure(SystemCode code) {
  note_system_error(code);
  return code;
}

// The code of the call that just failed. A failed call always has one; 31
// ("a device is not working") stands in should the system leave it at 0,
// which would otherwise read as success.
SystemCode last_error() {
  const DWORD code = ::GetLastError();
  const SystemCode failure =
      code == 0 ? ERROR_GEN_FAILURE : static_cast<SystemCode>(code);
  note_system_error(failure);
  return failure;
}

HANDLE handle_of(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Writes all `length` bytes in parts of at most 1 GiB, completing partial
// writes: 0 or the failed WriteFile's code, not yet noted (ERROR_GEN_FAILURE
// if the system left it 0); one taking no byte (a full no-wait pipe) fails
// with kNothingWritten. When `interruptible`, a cancelled write that took
// nothing yet fails with kInterrupted if the check says stop; any other
// cancelled write is made again, so that bytes once taken are completed.
SystemCode write_all(HANDLE file, const char* bytes, std::size_t length,
                     bool interruptible = false) {
  bool taken = false;
  while (length > 0) {
    const DWORD part =
        length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD n = 0;
    if (!::WriteFile(file, bytes, part, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_OPERATION_ABORTED && n == 0) {
        if (interruptible && !taken && interrupt_requested()) {
          return kInterrupted;
        }
        continue;
      }
      return code == 0 ? ERROR_GEN_FAILURE : static_cast<SystemCode>(code);
    }
    taken = true;
    static_assert(kNothingWritten == ERROR_WRITE_FAULT);
    if (n == 0) return kNothingWritten;
    bytes += n;
    length -= n;
  }
  return kSuccess;
}

FileHandle file_handle_of(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

DWORD desired_access(Access access) {
  switch (access) {
    case Access::kRead:
      return GENERIC_READ;
    case Access::kWrite:
      return GENERIC_WRITE;
    case Access::kReadWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens with CreateFileA; a folder is refused by the system itself with 5
// (a folder opens only with backup semantics, which are never asked for).
SystemCode open_named(const char* name, DWORD access, DWORD disposition,
                      FileHandle* out) {
  const HANDLE handle =
      ::CreateFileA(name, access, kShareReadWrite, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  *out = file_handle_of(handle);
  return kSuccess;
}

// Whether `handle` is the console's input: a console handle (its mode can
// be read) that is no screen buffer. "CON" opened for reading, "CONIN$",
// "\\.\CON" and the like all give one.
bool is_console_input(HANDLE handle) {
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO screen;
  return ::GetConsoleMode(handle, &mode) &&
         !::GetConsoleScreenBufferInfo(handle, &screen);
}

// A file to be written that turned out to be the console's input is
// replaced by the console's output, which is where the console shows what is
// written to it: `*out` is closed and CONOUT$ opened in its place, for
// reading and writing. Any other handle is left as it is. Whether a name is
// the console is decided by the handle it gives, whatever its spelling.
SystemCode open_console_output_instead(FileHandle* out) {
  if (!is_console_input(handle_of(*out))) return kSuccess;
  ::CloseHandle(handle_of(*out));
  *out = kNoFile;
  return open_named("CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                    out);
}

FileKind kind_of_type(DWORD type) {
  switch (type) {
    case FILE_TYPE_DISK:
      return FileKind::kDisk;
    case FILE_TYPE_CHAR:
      return FileKind::kCharacterDevice;
    case FILE_TYPE_PIPE:
      return FileKind::kPipe;
    default:
      return FileKind::kOther;
  }
}

bool is_folder_separator(char c) { return c == '\\' || c == '/'; }

bool equal_ignoring_case(char a, char b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return lower(a) == lower(b);
}

// A named pipe's name: \\.\pipe\<name> (or \\?\pipe\..., either slash).
bool is_pipe_name(const char* name) {
  if (!is_folder_separator(name[0]) || !is_folder_separator(name[1]) ||
      (name[2] != '.' && name[2] != '?') || !is_folder_separator(name[3])) {
    return false;
  }
  const char* rest = name + 4;
  for (const char c : {'p', 'i', 'p', 'e'}) {
    if (!equal_ignoring_case(*rest++, c)) return false;
  }
  return is_folder_separator(*rest);
}

}  // namespace

SystemCode system_code_of(std::int32_t system_error) { return system_error; }

bool error_names_folder(std::int32_t) { return false; }

SystemCode illegal_seek_code() { return own_failure(ERROR_SEEK_ON_DEVICE); }

bool reader_has_gone(SystemCode code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
}

std::int32_t error_number_of_code(SystemCode code) { return code; }

const char* unmapped_system_text(SystemCode) { return nullptr; }

bool names_folder(const char* name) {
  const DWORD attributes = ::GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void start_process() {
  // An unattended run must never wait for a dialog box: a drive without a
  // medium, or a file the system cannot open, fails the call instead.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> program_arguments(int, char**) {
  return command_line_arguments(::GetCommandLineA());
}

SystemCode face::probe_file(const char* name, FileKind* kind) {
  // A named pipe is found by its name alone: opening it would take one of
  // the server's instances, and what a writer sent into it would be lost.
  if (is_pipe_name(name)) {
    if (kind != nullptr) *kind = FileKind::kPipe;
    return kSuccess;
  }
  FileHandle handle = kNoFile;
  if (const SystemCode code =
          open_named(name, GENERIC_READ, OPEN_EXISTING, &handle)) {
    return code;
  }
  if (kind != nullptr) *kind = kind_of_type(::GetFileType(handle_of(handle)));
  ::CloseHandle(handle_of(handle));
  return kSuccess;
}

SystemCode face::open_existing_file(const char* name, Access access,
                                    FileHandle* out) {
  const SystemCode code =
      open_named(name, desired_access(access), OPEN_EXISTING, out);
  if (access != Access::kReadWrite) return code;
  if (code == kSuccess) return open_console_output_instead(out);
  // CON cannot be opened for reading and writing at once: opened for
  // reading it gives the console's input, for writing its output. A
  // character device that opens for reading but not for both is opened for
  // writing alone, which for the console is its output: a table on it
  // receives the lines. Any other name keeps the failure.
  FileHandle input = kNoFile;
  if (open_named(name, GENERIC_READ, OPEN_EXISTING, &input) != kSuccess) {
    return own_failure(code);  // the first failure is the one that counts
  }
  const bool device = ::GetFileType(handle_of(input)) == FILE_TYPE_CHAR;
  ::CloseHandle(handle_of(input));
  if (!device ||
      open_named(name, GENERIC_WRITE, OPEN_EXISTING, out) != kSuccess) {
    return own_failure(code);
  }
  return kSuccess;
}

SystemCode face::open_pipe(const char* name, Access access, FileHandle* out) {
  // With an interrupt check the wait goes in slices, the check asked after
  // each one and after a cancelled wait.
  const bool checked = interrupt_check_held();
  for (;;) {
    const SystemCode code =
        open_named(name, desired_access(access), OPEN_EXISTING, out);
    if (code != ERROR_PIPE_BUSY) return code;
    // Every instance is taken: wait for the server to offer the next one.
    if (::WaitNamedPipeA(name, checked ? static_cast<DWORD>(kInterruptSlice)
                                       : NMPWAIT_WAIT_FOREVER)) {
      continue;
    }
    const DWORD failure = ::GetLastError();
    if (!checked ||
        (failure != ERROR_SEM_TIMEOUT && failure != ERROR_OPERATION_ABORTED)) {
      return last_error();
    }
    if (interrupt_requested()) return own_failure(kInterrupted);
  }
}

SystemCode face::create_file(const char* name, Access access, FileHandle* out) {
  // OPEN_ALWAYS, not CREATE_ALWAYS: the probe may have failed for a file
  // that exists (one another process holds without sharing, say), and such
  // a file must never lose its content here.
  return open_named(name, desired_access(access), OPEN_ALWAYS, out);
}

namespace {

// The stop caught first (kCtrlC or kCtrlBreak), or 0; whether the main
// thread has seen it; the main thread, whose blocked call the handler
// cancels.
constexpr std::int32_t kCtrlC = 2;       // SIGINT's number
constexpr std::int32_t kCtrlBreak = 21;  // SIGBREAK's number
std::atomic<int> g_caught_stop{0};
volatile LONG g_stop_seen = 0;
HANDLE g_main_thread = nullptr;

}  // namespace

// The console's control handler, on a thread of its own: the main thread's
// blocked call is cancelled again and again, since a call it starts just
// after a cancel would wait on.
BOOL WINAPI on_console_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  const int stop = event == CTRL_C_EVENT ? kCtrlC : kCtrlBreak;
  if (!g_caught_stop.compare_exchange_strong(none, stop)) {
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
  constexpr int kCancels = 100;
  for (int i = 0; i < kCancels && g_stop_seen == 0; ++i) {
    if (g_main_thread != nullptr) ::CancelSynchronousIo(g_main_thread);
    ::Sleep(20);
  }
  return TRUE;
}

void catch_stop_signals() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                    ::GetCurrentProcess(), &g_main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  // A process started with Ctrl-C ignored gets no call for it.
  ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

std::int32_t caught_stop_signal() {
  const int stop = g_caught_stop.load();
  if (stop != 0) ::InterlockedExchange(&g_stop_seen, 1);
  return static_cast<std::int32_t>(stop);
}

const std::atomic<int>* stop_signal_flag() { return &g_caught_stop; }

const char* stop_signal_name(std::int32_t signal) {
  if (signal == kCtrlC) return "Ctrl-C";
  if (signal == kCtrlBreak) return "Ctrl-Break";
  return "a signal";
}

void face::end_by_signal(std::int32_t) {
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

namespace {

// Whether Ctrl-C came while the watch is on, and whether it is on.
volatile LONG g_interrupt_noticed = 0;
volatile LONG g_interrupt_watched = 0;

// In front of the host's handlers: notes Ctrl-C and hands it on.
BOOL WINAPI note_console_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT && g_interrupt_watched != 0) {
    ::InterlockedExchange(&g_interrupt_noticed, 1);
  }
  return FALSE;
}

}  // namespace

bool start_interrupt_watch() {
  ::InterlockedExchange(&g_interrupt_noticed, 0);
  if (::SetConsoleCtrlHandler(note_console_interrupt, TRUE) == 0) return false;
  ::InterlockedExchange(&g_interrupt_watched, 1);
  return true;
}

void end_interrupt_watch() {
  ::InterlockedExchange(&g_interrupt_watched, 0);
  ::SetConsoleCtrlHandler(note_console_interrupt, FALSE);
}

bool interrupt_noticed() { return g_interrupt_noticed != 0; }

// The pages of the C library's blocks are kept as they are.
void discard_memory_pages(void*, std::size_t) {}

SystemCode check_descriptor_name(const char*) { return kSuccess; }

SystemCode face::open_own_descriptor(const char*, FileHandle* out, Access*) {
  // Windows has no names for a process's own handles: every name is a file
  // (CON, CONOUT$ and NUL are devices that open like files).
  *out = kNoFile;
  return kSuccess;
}

FileKind face::file_kind_of(FileHandle handle) {
  return kind_of_type(::GetFileType(handle_of(handle)));
}

SystemCode face::file_size(FileHandle handle, std::int64_t* size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(handle_of(handle), &value)) return last_error();
  *size = static_cast<std::int64_t>(value.QuadPart);
  return kSuccess;
}

SystemCode face::file_identity(FileHandle handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(handle_of(handle), &information)) {
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (std::uint64_t{information.nFileIndexHigh} << 32) |
                      information.nFileIndexLow;
    return kSuccess;
  }
  if (::GetFileType(handle_of(handle)) == FILE_TYPE_DISK) return last_error();
  // A pipe or a device has no volume and file index. Each client handle of
  // a pipe is an instance of its own, so the handle itself identifies it;
  // the volume all bits set is no disk's serial number.
  identity->volume = ~std::uint64_t{0};
  identity->index = static_cast<std::uint64_t>(handle);
  return kSuccess;
}

SystemCode face::read_file(FileHandle handle, void* buffer, std::int32_t count,
                           std::int32_t* got) {
  char* bytes = static_cast<char*>(buffer);
  std::int32_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!::ReadFile(handle_of(handle), bytes + total,
                    static_cast<DWORD>(count - total), &n, nullptr)) {
      const DWORD code = ::GetLastError();
      // A pipe whose writers have all gone has given all its data.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
      // A read the console handler cancelled is made again: a disk file
      // never waits long, and the stop is seen before the next read.
      if (code == ERROR_OPERATION_ABORTED && n == 0) continue;
      // A message-mode pipe hands a long message over in parts.
      if (code != ERROR_MORE_DATA) return last_error();
    } else if (n == 0) {
      break;  // the end of the file, or of what a pipe's writer sent
    }
    total += static_cast<std::int32_t>(n);
  }
  *got = total;
  return kSuccess;
}

namespace {

// Waits until a pipe has bytes to read (or has lost its writers), asking
// the thread's polled interrupt check every slice: a read on a thread that
// no console handler cancels. A handle that is not a pipe, or one the
// system cannot tell about, is read at once.
SystemCode wait_for_pipe_bytes(HANDLE pipe) {
  if (::GetFileType(pipe) != FILE_TYPE_PIPE) return kSuccess;
  constexpr DWORD kPeekPause = 5;
  DWORD waited = 0;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ||
        available > 0) {
      return kSuccess;
    }
    ::Sleep(kPeekPause);
    waited += kPeekPause;
    if (waited >= static_cast<DWORD>(kInterruptSlice)) {
      waited = 0;
      if (interrupt_requested()) return own_failure(kInterrupted);
    }
  }
}

}  // namespace

SystemCode face::read_arrived(FileHandle handle, void* buffer,
                              std::int32_t count, std::int32_t* got) {
  if (interrupt_polled()) {
    if (SystemCode code = wait_for_pipe_bytes(handle_of(handle))) return code;
  }
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle_of(handle), buffer, static_cast<DWORD>(count), &n,
                    nullptr)) {
      const DWORD code = ::GetLastError();
      // A read the console handler cancelled: the stop, or a read again.
      if (code == ERROR_OPERATION_ABORTED) {
        if (interrupt_requested()) return own_failure(kInterrupted);
        continue;
      }
      // A pipe whose writers have all gone has given all its data.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
        *got = 0;
        return kSuccess;
      }
      // A message-mode pipe hands a long message over in parts: this part
      // is what has arrived.
      if (code != ERROR_MORE_DATA) return last_error();
    }
    // A pipe's zero-length write arrives as a successful read of nothing:
    // not the end, so the read waits on. A console or other device that
    // gives nothing has ended.
    if (n == 0 && ::GetFileType(handle_of(handle)) == FILE_TYPE_PIPE) continue;
    *got = static_cast<std::int32_t>(n);
    return kSuccess;
  }
}

std::int32_t usable_processors() {
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 && count < 0x7FFFFFFF ? static_cast<std::int32_t>(count) : 1;
}

namespace {

unsigned __stdcall thread_main(void* thread) {
  const Thread* started = static_cast<const Thread*>(thread);
  started->body(started->context);
  return 0;
}

}  // namespace

SystemCode face::start_thread(Thread* thread, std::size_t stack_bytes) {
  // The size is what the thread's stack reserves, not what it commits at
  // once; the C run-time's own start keeps its per-thread state right.
  const auto reserve = static_cast<unsigned>(
      stack_bytes < 0xFFFF0000u ? stack_bytes : 0xFFFF0000u);
  const std::uintptr_t handle =
      ::_beginthreadex(nullptr, reserve, thread_main, thread,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return last_error();
  thread->handle = handle;
  return kSuccess;
}

void join_thread(Thread* thread) {
  HANDLE handle = reinterpret_cast<HANDLE>(thread->handle);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  thread->handle = 0;
}

// Never called: kCanMapMemory is false here, and the workers' memory comes
// from the C library as the main thread's does.
void* face::map_memory(std::size_t) { return nullptr; }
void* face::remap_memory(void*, std::size_t, std::size_t) { return nullptr; }
void face::unmap_memory(void*, std::size_t) {}

SystemCode face::write_file(FileHandle handle, const void* buffer,
                            std::int32_t count) {
  // A disk that fills up takes part of the bytes and reports success; the
  // next call then fails with 112. A pipe whose reader has gone fails with
  // 232, 233 or 109.
  const SystemCode code =
      write_all(handle_of(handle), static_cast<const char*>(buffer),
                static_cast<std::size_t>(count), true);
  return code == kSuccess ? kSuccess : own_failure(code);
}

SystemCode face::write_file_interruptibly(FileHandle handle, const void* buffer,
                                          std::int32_t count,
                                          std::int32_t* written) {
  // A pipe's write here waits until its reader takes the bytes; only the
  // console's Ctrl-C comes through, by cancelling the main thread's call.
  const SystemCode code = face::write_file(handle, buffer, count);
  if (code == kSuccess) *written = count;
  return code;
}

SystemCode face::seek_file(FileHandle handle, std::int64_t offset) {
  // A pipe has no position; the system does not refuse the call itself.
  if (::GetFileType(handle_of(handle)) == FILE_TYPE_PIPE) {
    return own_failure(ERROR_SEEK_ON_DEVICE);
  }
  LARGE_INTEGER position;
  position.QuadPart = offset;
  if (!::SetFilePointerEx(handle_of(handle), position, nullptr, FILE_BEGIN)) {
    return last_error();
  }
  return kSuccess;
}

SystemCode face::set_end_of_file(FileHandle handle, std::int64_t length) {
  // SetEndOfFile cuts at the file position: go there, cut, and come back,
  // so that the position stays where it was, as writes expect.
  const HANDLE file = handle_of(handle);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER current;
  LARGE_INTEGER end;
  end.QuadPart = length;
  if (!::SetFilePointerEx(file, zero, &current, FILE_CURRENT) ||
      !::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file) ||
      !::SetFilePointerEx(file, current, nullptr, FILE_BEGIN)) {
    return last_error();
  }
  return kSuccess;
}

SystemCode face::close_file(FileHandle handle) {
  return ::CloseHandle(handle_of(handle)) ? kSuccess : last_error();
}

void write_standard_error(const char* text, std::size_t length) {
  // Straight to the handle: the C runtime's text mode would turn every
  // line feed into a carriage return and a line feed.
  const HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  static_cast<void>(write_all(stream, text, length));
}

SystemCode write_standard_output(const char* text, std::size_t length) {
  const HANDLE stream = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
    return own_failure(ERROR_INVALID_HANDLE);
  }
  const SystemCode code = write_all(stream, text, length);
  return code == kSuccess ? kSuccess : own_failure(code);
}

bool standard_error_is_terminal() {
  // Only a console has a console mode.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool environment_value(const char* name, std::string* value) {
  std::string text(64, '\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableA(name, text.data(),
                                              static_cast<DWORD>(text.size()));
    if (n == 0) {
      // 0 is also the length of a variable that is set but empty.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (n < text.size()) {
      text.resize(n);
      *value = std::move(text);
      return true;
    }
    text.resize(n);  // n is then the size needed, terminator included
  }
}

SystemCode face::create_new_file(const char* name, FileHandle* out) {
  return open_named(name, GENERIC_WRITE, CREATE_NEW, out);
}

SystemCode face::replace_file(const char* from, const char* to) {
  if (::MoveFileExA(from, to,
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return kSuccess;
  }
  return last_error();
}

SystemCode face::remove_file(const char* name) {
  return ::DeleteFileA(name) ? kSuccess : last_error();
}

SystemCode face::make_folder(const char* name) {
  if (::CreateDirectoryA(name, nullptr)) return kSuccess;
  if (::GetLastError() == ERROR_ALREADY_EXISTS && names_folder(name)) {
    return kSuccess;
  }
  return last_error();
}

SystemCode face::identity_of_name(const char* name, FileIdentity* identity) {
  // No access asked: the file's information only, a folder included.
  const HANDLE handle =
      ::CreateFileA(name, 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION information;
  const BOOL known = ::GetFileInformationByHandle(handle, &information);
  const SystemCode code = known ? kSuccess : last_error();
  ::CloseHandle(handle);
  if (code != kSuccess) return code;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (std::uint64_t{information.nFileIndexHigh} << 32) |
                    information.nFileIndexLow;
  return kSuccess;
}

SystemCode open_standard_input(FileHandle* out) {
  const HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
    return own_failure(ERROR_INVALID_HANDLE);
  }
  HANDLE duplicate = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, stream, process, &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  *out = file_handle_of(duplicate);
  return kSuccess;
}

SystemCode absolute_name(const std::string& name, std::string* out) {
  std::string text(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameA(name.c_str(),
                                       static_cast<DWORD>(text.size()),
                                       text.data(), nullptr);
    if (n == 0) return last_error();
    if (n < text.size()) {
      text.resize(n);
      *out = text;
      return kSuccess;
    }
    text.resize(n);  // n is then the size needed, terminator included
  }
}

std::string system_error_text(std::int32_t system_error) {
  char buffer[512];
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(system_error), 0, buffer, sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' ||
                   buffer[n - 1] == ' ')) {
    --n;
  }
  if (n == 0) return "Unknown error " + std::to_string(system_error);
  return std::string(buffer, n);
}

}  // namespace msgdecode
