#include "runtime/system_messages.h"

#include "runtime/platform.h"

namespace msgdecode {
namespace {

struct SystemMessage {
  std::int32_t code;
  const char* text;
};

// The entries with a text; every other code up to 2405 has an empty one.
// Besides the codes the platform's errno mapping produces, the table keeps
// the sentences for codes that the file calls of other hosts report.
constexpr SystemMessage kSystemMessages[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access Denied."},
    {19, "The media is write protected."},
    {32,
     "The process cannot access the file because it is being used by "
     "another process."},
    {39, "The disk is full."},
    {112, "There is not enough space on the disk."},
    {123,
     "The file name, directory name, or volume label is not "
     "syntactically correct."},
    {206, "The file name or extension is too long."},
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
