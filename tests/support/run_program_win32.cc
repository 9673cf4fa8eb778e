// The helpers of run_program.h that need Windows: temporary folders under
// the user's temporary folder, and runs of the built msgdecode.exe started
// with CreateProcessA, its standard streams captured in files.
#include "support/run_program.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/run_program_win32.h"

namespace msgdecode::testing {
namespace {

std::string temporary_folder() {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small, the call returns the size it needs, which is above MAX_PATH; a
  // full-length path of MAX_PATH characters still fits with its NUL.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathA");
  std::string folder(buffer, n);
  // The system's answer ends in a backslash, and make_unique_folder adds its own: "C:\Temp\"
  // becomes "C:\Temp".
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
    folder.pop_back();
  }
  return folder;
}

// A fresh folder of a name no other test (or test program) uses.
std::string make_unique_folder(const std::string& parent, const char* what) {
  // Shared by all calls in the process, so two threads never build the same name. The process id
  // separates programs running at once, and the tick count helps when an id is used again later.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = parent + "\\msgdecode-" + what + "-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(counter++) + "-" +
                             std::to_string(::GetTickCount());
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    // Only a taken name is worth another attempt, which gets a new counter value. Other errors,
    // such as a missing parent, would come back each time.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a folder in " + parent);
}

// An inheritable handle for a standard stream of the child.
HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  // CreateProcessA passes on only handles marked inheritable, and only because it is called with
  // TRUE for inheritance.
  attributes.bInheritHandle = TRUE;
  const HANDLE handle =
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path + " for the child");
  }
  return handle;
}

bool same_name(const std::string& entry, const std::string& name) {
  // The '=' must stand right after the name: for "PATH", the entry "PATHEXT=.EXE" fails because
  // its character 4 is 'E'. The size test keeps that index in range.
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Windows variable names ignore case, so "Path=C:\bin" matches "PATH". Only ASCII letters are
    // folded.
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(entry[i]) != lower(name[i])) return false;
  }
  return true;
}

// This process's environment with the options' changes, as the block
// CreateProcessA takes: NAME=value strings, each ended by a NUL, then a NUL.
std::string child_environment(const RunOptions& options) {
  std::vector<std::string> entries;
  char* block = ::GetEnvironmentStringsA();
  // Steps over each string and its NUL until it meets an empty string, which ends the block:
  // "A=1", NUL, "B=2", NUL, NUL gives two entries.
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) {
    entries.emplace_back(p);
  }
  ::FreeEnvironmentStringsA(block);
  auto drop = [&](const std::string& name) {
    std::erase_if(entries, [&](const std::string& entry) {
      return same_name(entry, name);
    });
  };
  for (const std::string& name : options.unset_env) drop(name);
  for (const auto& [name, value] : options.env) {
    // Dropping the old entry first keeps a name from appearing twice. As the unset names were
    // handled before, a name in both lists ends up set.
    drop(name);
    entries.push_back(name + "=" + value);
  }
  std::string environment;
  for (const std::string& entry : entries) {
    environment += entry;
    // Appended as a char, because a "\0" literal would be taken as an empty string and add
    // nothing.
    environment += '\0';
  }
  environment += '\0';
  return environment;
}

int exit_status_of(DWORD code) {
  // A negative exit value is seen by a shell as its low byte (-1 as 255).
  if ((code & 0xFFFFFF00u) == 0xFFFFFF00u) return static_cast<int>(code & 0xFF);
  // Other codes keep their full value: the access violation code 0xC0000005 becomes -1073741819
  // and so cannot be mistaken for an ordinary small status.
  return static_cast<int>(code);
}

}  // namespace

TempDir::TempDir() { path_ = make_unique_folder(temporary_folder(), "test"); }

bool TempDir::exists(const std::string& name) const {
  // A folder counts as existing too, and a failure of any kind to get the attributes reads as
  // absent.
  return ::GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void position_and_size(FileHandle handle, std::int64_t* position,
                       std::int64_t* size) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER zero{};
  LARGE_INTEGER current{};
  LARGE_INTEGER length{};
  // A move by zero from the current place reports the position and leaves it unchanged.
  if (!::SetFilePointerEx(file, zero, &current, FILE_CURRENT) ||
      !::GetFileSizeEx(file, &length)) {
    throw std::runtime_error("cannot ask for the position and size");
  }
  *position = current.QuadPart;
  *size = length.QuadPart;
}

void set_environment(const char* name, const char* value) {
  ::SetEnvironmentVariableA(name, value);
}

std::string quoted_argument(const std::string& argument) {
  // An empty argument must be quoted, or it would vanish between the blanks of the command line.
  if (!argument.empty() &&
      argument.find_first_of(" \t\"'") == std::string::npos) {
    return argument;
  }
  // The quote that the argument does not contain is chosen: a b becomes "a b", and say "x" becomes
  // 'say "x"'.
  if (argument.find('"') == std::string::npos) return '"' + argument + '"';
  if (argument.find('\'') == std::string::npos) return '\'' + argument + '\'';
  throw std::invalid_argument("an argument cannot hold both quotes: " +
                              argument);
}

RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::string arguments;
  for (const std::string& argument : args) {
    // The leading blank separates the first argument from the quoted program path, to which
    // run_command_line joins this text directly: {in.txt, a b} gives ` in.txt "a b"`.
    arguments += ' ';
    arguments += quoted_argument(argument);
  }
  return run_command_line(program, arguments, options);
}

RunResult run_msgdecode_command_line(const std::string& arguments,
                                     const RunOptions& options) {
  return run_command_line(MSGDECODE_BINARY, arguments, options);
}

RunResult run_command_line(const std::string& program,
                           const std::string& arguments,
                           const RunOptions& options) {
  // Refused before any folder or handle is made.
  if (!options.prefix.empty()) {
    throw std::invalid_argument("a command prefix needs a POSIX system");
  }
  // The program to start is also passed separately to CreateProcessA, so this token 0 is just what
  // the program sees as its own name.
  std::string command_line = '"' + program + '"' + arguments;

  // Needed even with a `stdout_file`, since standard error is captured here in every run.
  const std::string captures = make_unique_folder(temporary_folder(), "run");
  const std::string out_path = captures + "\\out";
  const std::string err_path = captures + "\\err";
  // The three files are opened in this process, so relative names do not depend on
  // `options.directory`. Reading NUL gives end of file at once.
  const HANDLE in =
      inheritable(options.stdin_file.empty() ? "NUL" : options.stdin_file,
                  GENERIC_READ, OPEN_EXISTING);
  // A given standard output file exists already; a disk file is emptied.
  const HANDLE out =
      options.stdout_file.empty()
          ? inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS)
          : inheritable(options.stdout_file, GENERIC_WRITE, OPEN_EXISTING);
  // A newly opened handle stands at offset 0, so setting the end there cuts the file to nothing. A
  // device such as NUL has no length to set.
  if (!options.stdout_file.empty() && ::GetFileType(out) == FILE_TYPE_DISK) {
    ::SetEndOfFile(out);
  }
  const HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::string environment = child_environment(options);
  // Under wine a start now and then fails with ERROR_INTERNAL_ERROR: the
  // emulator could not bring up the new process, so none was made and
  // nothing of the program ran. Such a start is tried again; any other
  // failure is the test's.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    started = ::CreateProcessA(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
        environment.data(),
        options.directory.empty() ? nullptr : options.directory.c_str(),
        &startup, &process);
    // Taken at once, because the CloseHandle calls that follow may change the last error.
    start_error = started ? 0 : ::GetLastError();
    // Leaves after a success or a lasting error; after three internal errors the last one is
    // reported below.
    if (started || start_error != ERROR_INTERNAL_ERROR) break;
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("CreateProcessA failed with " +
                             std::to_string(start_error) + ": " + program);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  RunResult result;
  result.status = exit_status_of(code);
  // Output sent to a given file stays there, and `out` is left empty.
  if (options.stdout_file.empty()) result.out = file_contents(out_path);
  result.err = file_contents(err_path);
  std::error_code ignored;
  // Done after both captures are read; a failure to remove them does not spoil the result.
  std::filesystem::remove_all(captures, ignored);
  return result;
}

}  // namespace msgdecode::testing
