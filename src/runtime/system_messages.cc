#include "runtime/system_messages.h"

#include "runtime/platform.h"

namespace msgdecode {
namespace {

struct SystemMessage {
  std::int32_t code;
  const char* text;
};

// The entries with a text, in code order; every other code up to 2405 has
// an empty one. The table is the same in every build: it holds the codes the
// POSIX face's errno mapping produces and the codes the Win32 file, pipe and
// console calls report, each with the program's own fixed sentence.
constexpr SystemMessage kSystemMessages[] = {
    {1, "The operation is not supported for this file."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access Denied."},
    {6, "The file handle is not valid."},
    {8, "There is not enough memory for this operation."},
    {15, "The system cannot find the drive named."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {29, "The device cannot be written to."},
    {30, "The device cannot be read from."},
    {31, "A device of the system is not working."},
    {32,
     "The process cannot access the file because it is being used by "
     "another process."},
    {33, "Another process has locked a part of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path cannot be found."},
    {67, "The network name cannot be found."},
    {80, "The file exists already."},
    {87, "A parameter of the call is not correct."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {123,
     "The file name, directory name, or volume label is not "
     "syntactically correct."},
    {131, "The position lies before the start of the file."},
    {132, "The position cannot be set on this device."},
    {161, "The path specified is not valid."},
    {206, "The file name or extension is too long."},
    {231, "Every instance of the pipe is busy."},
    {232, "The pipe is being closed."},
    {233, "No process is at the other end of the pipe."},
    {1920, "The system cannot reach the file."},
};

}  // namespace

const char* system_message(std::int32_t code) {
  if (code >= 0 && code <= kLastSystemMessageCode) {
    for (const SystemMessage& entry : kSystemMessages) {
      if (entry.code == code) return entry.text;
    }
    return "";
  }
  const char* own_text = unmapped_system_text(code);
  return own_text != nullptr ? own_text : "";
}

}  // namespace msgdecode
