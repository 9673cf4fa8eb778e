// The platform layer: the only code of msgdecode that calls the operating
// system. Files, the standard error stream, the environment, memory and the
// end of the process all go through here, so that tests can make any call
// fail (see set_platform_fault_hook).
//
// Every call that can fail returns false on failure and leaves the system
// error code of that failure for last_system_error(). Files are never locked:
// other processes stay free to read and write them.
#ifndef MSGDECODE_RUNTIME_PLATFORM_H_
#define MSGDECODE_RUNTIME_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace msgdecode {

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// What a handle refers to. Only disk files are collected into blocks and cut;
// a character device is never cut.
enum class FileKind { kDisk, kCharacterDevice, kPipe, kOther };

// Device and inode of an open file, to tell whether two handles name the
// same file on disk.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The calls a fault hook can make fail.
enum class PlatformCall {
  kProbe,        // probe_file
  kOpen,         // open_existing_file
  kCreate,       // create_file
  kKind,         // file_kind_of (cannot fail; the hook may still see it)
  kSize,         // file_size
  kRead,         // read_file
  kWrite,        // write_file
  kSeek,         // seek_file
  kSetEnd,       // set_end_of_file
  kClose,        // close_file
  kIdentity,     // file_identity
  kAllocate,     // allocate_memory, reallocate_memory
  kDuplicate,    // open_own_descriptor
};

// A fault hook sees every call before it is made; it returns 0 to let the
// call go ahead or an errno value to make the call fail with that error.
using PlatformFaultHook = int (*)(PlatformCall call);
void set_platform_fault_hook(PlatformFaultHook hook);

// Error codes. System codes follow the numbering of the message table of the
// diagnostics: 2 file not found, 3 path not found, 5 access denied,
// 112 disk full, and so on. An errno with no entry in the mapping becomes
// kUnmappedErrnoBase + errno, whose text is the operating system's own.
inline constexpr std::int32_t kUnmappedErrnoBase = 20000;
std::int32_t system_code_for_errno(int error_number);
// The operating system's own text for an unmapped code, or nullptr.
const char* unmapped_system_text(std::int32_t code);

// The system error code of the last failed call; 0 when none failed.
std::int32_t last_system_error();

// Opens and closes a file for reading only, creating nothing: true when it
// could be opened, with *kind (when given) telling what the name refers to.
// A named pipe is found by its name alone and never opened: opening it would
// let a writer that waits for a reader in, only to lose what it writes.
bool probe_file(const char* name, FileKind* kind = nullptr);
// Opens an existing file, for reading and writing when write_access is set,
// otherwise for reading only. A folder is refused as access denied (EISDIR):
// it holds no bytes to read or write.
bool open_existing_file(const char* name, bool write_access, FileHandle* out);
// Opens a named pipe in one direction: for reading only, so that the input
// ends when the last writer closes (a handle that could also write would
// keep the pipe open for ever), or for writing only, so that a reader that
// goes away gives a failed write (EPIPE) instead of a write that waits for
// ever. Like any reader or writer of a named pipe, the open waits for the
// other end. A pipe opened for reading keeps its last kPipeHistory bytes, so
// that seek_file can go back into them (stepping back over lines); a seek
// further back fails with ESPIPE ("Illegal seek").
inline constexpr std::int32_t kPipeHistory = 65536;
bool open_pipe(const char* name, bool for_writing, FileHandle* out);
// Creates a missing file empty (mode 0666 under the umask), opened for
// reading and writing when write_access is set, otherwise for reading only;
// an existing file of that name is opened as it is, never truncated.
bool create_file(const char* name, bool write_access, FileHandle* out);
// When `name` designates one of the process's own open descriptors
// (/dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N, or a
// link to one of them), opens a duplicate of that descriptor into *out: the
// same open file, at its current position and in its append mode, so that
// writing goes where the descriptor's owner set it up, and closing the
// duplicate leaves the descriptor itself open. *write_access tells whether
// the descriptor was opened for writing. A folder is refused as access
// denied (EISDIR). When the name designates no open descriptor, *out is
// kNoFile and the call succeeds: the name is then a file like any other.
// "/dev/stdout" with the standard output appended to acc.txt gives a handle
// that appends to acc.txt; "/dev/fd/7" with no descriptor 7 open gives
// kNoFile.
bool open_own_descriptor(const char* name, FileHandle* out, bool* write_access);
FileKind file_kind_of(FileHandle handle);
bool file_size(FileHandle handle, std::int64_t* size);
bool file_identity(FileHandle handle, FileIdentity* identity);
// Reads up to count bytes, completing short reads: fewer than count bytes are
// given only at the end of the file (or of the data a pipe will ever send).
// A pipe opened by open_pipe first gives back bytes it kept, after a seek
// into them.
bool read_file(FileHandle handle, void* buffer, std::int32_t count,
               std::int32_t* got);
// Writes all count bytes, completing partial writes. A pipe whose reader has
// gone gives EPIPE, a write past the process's file-size limit EFBIG (after
// the bytes that fit): the signals that would end the process are ignored.
bool write_file(FileHandle handle, const void* buffer, std::int32_t count);
// Positions the file at an absolute byte offset; on a pipe opened for
// reading, only within the bytes it kept.
bool seek_file(FileHandle handle, std::int64_t offset);
// Sets the end of the file at length bytes.
bool set_end_of_file(FileHandle handle, std::int64_t length);
bool close_file(FileHandle handle);

// Unbuffered write to the standard error stream; failures are ignored.
void write_standard_error(const char* text, std::size_t length);

// The value of an environment variable, or nullptr when it is not set.
const char* environment_value(const char* name);

// Memory for the buffers and tables of the run; nullptr when none is left.
void* allocate_memory(std::size_t size);
void* reallocate_memory(void* block, std::size_t size);
void release_memory(void* block);

// Ends the process at once with the given status; nothing is flushed.
[[noreturn]] void exit_process(int status);

// An exit hook is called by exit_process with the status before the process
// ends. It is for tests and fuzzers that run the program's logic in-process:
// it may leave by longjmp to carry on after a run's end (the connection
// table is empty again by then). Returning from it ends the process.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_H_
