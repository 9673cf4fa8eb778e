// Test helpers that only the Windows build has: runs of msgdecode.exe with a
// command line written out in full, as a user types it in cmd.exe.
#ifndef MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_
#define MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_

#include <string>

#include "support/run_program.h"

namespace msgdecode::testing {

// Runs msgdecode.exe with the quoted path of the program as token 0 and
// `arguments` after it as they stand (start them with a blank):
//   run_msgdecode_command_line(" 'in.txt' out.txt", options)
RunResult run_msgdecode_command_line(const std::string& arguments,
                                     const RunOptions& options = {});

// The same for another program of the build, by its path.
RunResult run_command_line(const std::string& program,
                           const std::string& arguments,
                           const RunOptions& options = {});

// An argument as the program's own splitting rules read it back: as it is
// when it holds no blank, tab or quote and is not empty, otherwise in double
// quotes, or in apostrophes when it holds a double quote. One holding both
// quotes cannot be written and throws std::invalid_argument.
std::string quoted_argument(const std::string& argument);

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_
