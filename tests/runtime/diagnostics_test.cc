#include "runtime/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "runtime/platform.h"
#if !defined(_WIN32)
#include "runtime/platform_posix.h"
#endif
#include "runtime/run.h"
#include "runtime/system_messages.h"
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
      // Codes of the Win32 pipe calls, in every build.
      {109, "The pipe has been ended."},
      {132, "The position cannot be set on this device."},
      {232, "The pipe is being closed."},
      {0, ""},
      {7, ""},
      {2405, ""},
      {10001, "File not open for write"},
      {10004, "Buffer allocation failed"},
      {10013, "Attempt to read past end of file"},
      {10014, "Bad file specification"},
      {10016, "Illegal character in numeric input"},
      {10076, "Unknown Error"},
      {10077, "Damaged compressed data"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(failure_message(c.code), c.text) << c.code;
  }
}

// The errno table of the POSIX face; the Win32 face passes the system's
// codes on unchanged.
#if !defined(_WIN32)
// What the errno table promises beyond its rows: every errno a system call
// can give ends in a diagnostic with a text. A mapped one names a code whose
// table text is not empty; any other gets a code of its own above the table,
// which shows the operating system's text for it.
TEST(FailureMessage, EveryErrnoGetsAText) {
  std::set<std::int32_t> unmapped_codes;
  for (int error_number = 1; error_number < 134; ++error_number) {
    SCOPED_TRACE(error_number);
    const std::int32_t code = system_code_for_errno(error_number);
    const std::string text = failure_message(code);
    EXPECT_FALSE(text.empty());
    if (code > kLastSystemMessageCode) {
      EXPECT_EQ(text, std::strerror(error_number));
      EXPECT_TRUE(unmapped_codes.insert(code).second);
    } else {
      EXPECT_GT(code, 0);
    }
  }
  // Most errno values have no row.
  EXPECT_GT(unmapped_codes.size(), 100u);
}
#endif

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
  EXPECT_FALSE(runtime.stop.system_failure);
  EXPECT_STREQ(runtime.stop.message, "Illegal character in numeric input");

  auto system = run_in_process([](msgdecode::Run& run) {
    begin_operation(run, Operation::kBackspace, 1);
    fatal_diagnostic(run, 7);  // a code whose table entry is empty
  });
  EXPECT_EQ(system.status, 255);
  EXPECT_EQ(system.err, "? System Error:\r\n? \r\n? BACKSPACE(UNIT=1,...\n");
  EXPECT_TRUE(system.stop.system_failure);
  EXPECT_STREQ(system.stop.message, "");
}

// The stop carries its kind and message line itself: a run whose sink
// keeps no byte of the diagnostic still tells what it said.
TEST(FatalDiagnostic, TheStopCarriesItsMessageWhateverTheSinkKeeps) {
  const struct {
    std::int32_t code;
    bool system_failure;
    const char* message;
  } cases[] = {
    {kBadFileSpecification, false, "Bad file specification"},
    {kUnknownError, false, "Unknown Error"},
    {kDamagedCompressedData, false, "Damaged compressed data"},
    {112, true, "There is not enough space on the disk."},
    {32, true,
     "The process cannot access the file because it is being used by "
     "another process."},
#if !defined(_WIN32)
    {kUnmappedErrnoBase + ENXIO, true, "No such device or address"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    msgdecode::Run run;
    run.diagnostics = [](void*, const char*, std::size_t) {};
    begin_operation(run, Operation::kOpen, 2);
    try {
      fatal_diagnostic(run, c.code);
      ADD_FAILURE() << "no stop";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.code, c.code);
      EXPECT_EQ(ended.system_failure, c.system_failure);
      EXPECT_STREQ(ended.message, c.message);
      EXPECT_EQ(ended.operation, Operation::kOpen);
      EXPECT_EQ(ended.unit, 2);
    }
  }
}

// No text of the tables, nor any the system gives for an error number,
// is cut where the stop keeps it.
TEST(FatalDiagnostic, EveryMessageFitsTheStop) {
  for (std::int32_t code = 0; code <= kLastSystemMessageCode; ++code) {
    EXPECT_LT(std::strlen(failure_message(code)), kFailureMessageSize) << code;
  }
  for (std::int32_t code = kFirstRuntimeCode; code <= kLastRuntimeCode;
       ++code) {
    EXPECT_LT(std::strlen(failure_message(code)), kFailureMessageSize) << code;
  }
#if !defined(_WIN32)
  for (int error_number = 1; error_number < 134; ++error_number) {
    EXPECT_LT(std::strlen(std::strerror(error_number)), kFailureMessageSize)
        << error_number;
  }
#endif
}

TEST(EndRun, PrintsNothing) {
  auto result = run_in_process([](msgdecode::Run& run) { end_run(run); });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace msgdecode
