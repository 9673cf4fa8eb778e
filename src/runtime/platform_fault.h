// What the two faces of the platform layer share: the fault hook, the test
// seam through which a call is made to fail as if the system had refused it,
// and the calls each face makes for platform.cc's public functions, which
// consult the hook once before them. Only platform_posix.cc,
// platform_win32.cc and platform.cc include this.
#ifndef MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
#define MSGDECODE_RUNTIME_PLATFORM_FAULT_H_

#include "runtime/platform.h"

namespace msgdecode {

// The code the fault hook makes this call fail with, or 0 when there is no
// hook or it lets the call go ahead.
SystemCode injected_fault(PlatformCall call);

// Records the system's error number of the call that is failing now
// (last_system_error).
void note_system_error(std::int32_t number);

// The system's error number that a face reports for `code` when the fault
// hook makes a call fail with it.
std::int32_t error_number_of_code(SystemCode code);

// A write the system reported done with no byte taken, with count left:
// repeating it could go on for ever, so it fails with 29 ("The device
// cannot be written to."), on either face.
inline constexpr SystemCode kNothingWritten = 29;

// Whether the current thread holds an interrupt check, and whether its
// waits ask it every kInterruptSlice milliseconds (interrupt_requested
// says what it answers).
bool interrupt_check_held();
bool interrupt_polled();

// The system's side of the public functions of platform.h of the same name,
// made once the fault hook has let the call go ahead (platform.cc).
namespace face {
SystemCode probe_file(const char* name, FileKind* kind);
SystemCode open_existing_file(const char* name, Access access, FileHandle* out);
SystemCode open_pipe(const char* name, Access access, FileHandle* out);
SystemCode create_file(const char* name, Access access, FileHandle* out);
SystemCode open_own_descriptor(const char* name, FileHandle* out,
                               Access* access);
FileKind file_kind_of(FileHandle handle);
SystemCode file_size(FileHandle handle, std::int64_t* size);
SystemCode file_identity(FileHandle handle, FileIdentity* identity);
SystemCode read_file(FileHandle handle, void* buffer, std::int32_t count,
                     std::int32_t* got);
SystemCode read_arrived(FileHandle handle, void* buffer, std::int32_t count,
                        std::int32_t* got);
SystemCode read_file_at(FileHandle handle, std::int64_t offset, void* buffer,
                        std::int32_t count, std::int32_t* got);
SystemCode reopen_for_reading(FileHandle handle, FileHandle* out);
SystemCode write_file(FileHandle handle, const void* buffer,
                      std::int32_t count);
SystemCode write_file_interruptibly(FileHandle handle, const void* buffer,
                                    std::int32_t count, std::int32_t* written);
SystemCode seek_file(FileHandle handle, std::int64_t offset);
SystemCode set_end_of_file(FileHandle handle, std::int64_t length);
// Releases the handle; the code of a failed close, or 0.
SystemCode close_file(FileHandle handle);
SystemCode start_thread(Thread* thread, std::size_t stack_bytes);
void join_thread(Thread* thread);
// Ends the process as the stop signal would have ended it.
[[noreturn]] void end_by_signal(std::int32_t signal);

// Memory mapped from the system itself, for the workers' blocks (see
// platform.cc): bytes of zeros, or nullptr; a mapping grown or shrunk,
// moved where it must be (nullptr leaves it as it was); a mapping given
// back. Only where kCanMapMemory.
#if defined(__linux__)
inline constexpr bool kCanMapMemory = true;
#else
inline constexpr bool kCanMapMemory = false;
#endif
void* map_memory(std::size_t bytes);
void* remap_memory(void* mapping, std::size_t bytes, std::size_t new_bytes);
void unmap_memory(void* mapping, std::size_t bytes);
}  // namespace face

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PLATFORM_FAULT_H_
