// The system message table: the fixed sentence shown for an operating-system
// error code in line 2 of a system failure's diagnostic.
#ifndef MSGDECODE_RUNTIME_SYSTEM_MESSAGES_H_
#define MSGDECODE_RUNTIME_SYSTEM_MESSAGES_H_

#include <cstdint>

namespace msgdecode {

// Codes 0 to 2405 have an entry, most of them empty; a code above that is an
// errno with no mapping and shows the operating system's own text.
//   system_message(5)   -> "Access Denied."
//   system_message(112) -> "There is not enough space on the disk."
//   system_message(7)   -> ""
inline constexpr std::int32_t kLastSystemMessageCode = 2405;
const char* system_message(std::int32_t code);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_SYSTEM_MESSAGES_H_
