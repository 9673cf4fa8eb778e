#include "runtime/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "runtime/platform.h"
#include "runtime/platform_posix.h"
#include "runtime/run.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::run_in_process;

TEST(FailureMessage, SystemAndRuntimeTables) {
  const struct {
    std::int32_t code;
    const char* text;
  } cases[] = {
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access Denied."},
      {32,
       "The process cannot access the file because it is being used by "
       "another process."},
      {39, "The disk is full."},
      {112, "There is not enough space on the disk."},
      {123,
       "The file name, directory name, or volume label is not "
       "syntactically correct."},
      {206, "The file name or extension is too long."},
      {0, ""},
      {7, ""},
      {2405, ""},
      {10001, "File not open for write"},
      {10004, "Buffer allocation failed"},
      {10013, "Attempt to read past end of file"},
      {10014, "Bad file specification"},
      {10016, "Illegal character in numeric input"},
      {10076, "Unknown Error"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(failure_message(c.code), c.text) << c.code;
  }
}

TEST(FailureMessage, ErrnoMapping) {
  const struct {
    int error_number;
    std::int32_t code;
  } cases[] = {
      {ENOENT, 3},         {ENOTDIR, 3},  {EACCES, 5},   {EPERM, 5},
      {EISDIR, 5},         {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112},
      {ENAMETOOLONG, 206}, {EROFS, 19},   {EMFILE, 4},   {ENFILE, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_code_for_errno(c.error_number), c.code) << c.error_number;
  }
  // An errno with no mapping shows the operating system's own text.
  const std::int32_t io_error = system_code_for_errno(EIO);
  EXPECT_GT(io_error, 2405);
  EXPECT_STREQ(failure_message(io_error), "Input/output error");
}

TEST(FatalDiagnostic, LinesAndStatus) {
  auto runtime = run_in_process([](msgdecode::Run& run) {
    begin_operation(run, Operation::kRead, 1);
    fatal_diagnostic(run, kIllegalNumericCharacter);
  });
  EXPECT_EQ(runtime.status, 255);
  EXPECT_EQ(runtime.err,
            "? msgdecode Runtime Error:\r\n"
            "? Illegal character in numeric input\r\n"
            "? READ(UNIT=1,...\n");
  EXPECT_EQ(runtime.out, "");

  auto system = run_in_process([](msgdecode::Run& run) {
    begin_operation(run, Operation::kBackspace, 1);
    fatal_diagnostic(run, 7);  // a code whose table entry is empty
  });
  EXPECT_EQ(system.status, 255);
  EXPECT_EQ(system.err, "? System Error:\r\n? \r\n? BACKSPACE(UNIT=1,...\n");
}

TEST(EndRun, PrintsNothing) {
  auto result = run_in_process([](msgdecode::Run& run) { end_run(run); });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace msgdecode
