// Whole runs of the program's driver in this process, with file calls and
// memory allocations of the platform layer made to fail one at a time: each
// failure must end the run with its exact diagnostic and status 255, and
// the decoded table must hold exactly the lines completed before it. Every
// case runs with one thread and with worker threads: the main thread then
// makes the same opens, writes, closes and allocations in the same order,
// and ends the same way; threaded, the listing is read once into the
// workers' ring, so its reads fail by the byte they reach.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/driver.h"
#include "decoder/parallel_decode.h"
#include "runtime/platform.h"
#if !defined(_WIN32)
#include "runtime/platform_posix.h"
#endif
#include "runtime/stream.h"
#include "support/run_program.h"
#include "textio/text_stream.h"

namespace msgdecode {

// How GoogleTest names a setting of the suite.
void PrintTo(const ParallelTestSetting& setting, std::ostream* out) {
  *out << "chunk edge every " << setting.chunk_bytes << " bytes, "
       << setting.threads << " threads";
}

namespace {

using testing::in_directory;
using testing::run_driver;
using testing::RunResult;
using testing::TempDir;

constexpr std::size_t kLineBytes = 188;  // 186 characters and CR LF
// A disk table goes out in blocks that end at a line end, each the first
// line end at or after kOutputBlockSize bytes: 349 lines, 65612 bytes.
constexpr std::size_t kTableBlock =
    (kOutputBlockSize + kLineBytes - 1) / kLineBytes * kLineBytes;
constexpr int kBlocks = 2400;  // 451200 bytes of decoded table: 6 blocks
                               // and 306 lines written at the close
constexpr int kTableWrites = kBlocks * kLineBytes / kTableBlock;

// The listing's window: its first load holds kFirstLoad bytes, each later
// forward read kWindowRead more.
constexpr std::size_t kFirstLoad = kWindowRead + kWindowKeep;
constexpr std::size_t forward_read_offset(int n) {
  return n == 0 ? 0
                : kFirstLoad + static_cast<std::size_t>(n - 1) * kWindowRead;
}

// A listing and where its message blocks lie in it.
struct Message {
  std::size_t start = 0;  // offset of the header line
  std::size_t end = 0;    // one past the line feed of the third continuation
};
struct Listing {
  std::string bytes;
  std::vector<Message> messages;
  // The block whose header line is kLongHeader bytes long, or kBlocks.
  std::size_t long_header = kBlocks;
};

std::string words_line(const char* lead, int first) {
  char line[128];
  std::snprintf(line, sizeof line, "%s%11d  %11d  %11d  %11d\n", lead, first,
                first + 1, first + 2, first + 3);
  return line;
}

// kBlocks message blocks. With `long_header`, the header line of the block
// that starts 80,000 bytes before the end of the window's first load is
// made kLongHeader bytes long (with blanks after its numbers): the block then
// lies across the end of the listing's buffer, where the window first moves
// on, and stepping back to its header line goes back beyond what the window
// keeps, so the listing is read there again. Both listings decode to the
// same table.
constexpr std::size_t kLongHeader =
    kListingGrowthBufferSize - kFirstLoad + 100000;
Listing make_listing(bool long_header) {
  Listing listing;
  std::string& bytes = listing.bytes;
  for (int i = 0; i < kBlocks; ++i) {
    const int base = i * 16 % 8000;
    char date[64];
    std::snprintf(date, sizeof date, "      2020-04-30 12:34:56 %2d", i % 100);
    std::string header = "01463 " + std::to_string(100000 + i);
    if (long_header && listing.long_header == kBlocks &&
        bytes.size() >= kFirstLoad - 80000) {
      listing.long_header = static_cast<std::size_t>(i);
      header += std::string(kLongHeader - header.size(), ' ');
    }
    const std::string block =
        header + "\n" + words_line(date, base) +
        words_line("                            ", base + 4) +
        words_line("                            ", base + 8) +
        words_line("                            ", base + 12);
    Message m;
    m.start = bytes.size();
    bytes += block;
    m.end = bytes.size();
    listing.messages.push_back(m);
  }
  return listing;
}

// Messages decoded before the first read of the file at `offset`: those
// whose last line ends at or before it.
std::size_t decoded_before(const Listing& listing, std::size_t offset) {
  std::size_t n = 0;
  while (n < listing.messages.size() && listing.messages[n].end <= offset) {
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The fault plan, set before the run.

// A read that directly follows a seek reads a block again (stepping back, or
// the last byte of the listing looked at when it is connected); any other
// read reads forward.
enum class ReadKind { kAny, kForward, kAgain };

struct Fault {
  PlatformCall call;
  int occurrence;   // 0 for the first call of its kind
  SystemCode code;  // the system code the call fails with
  ReadKind read_kind = ReadKind::kAny;
};

std::vector<Fault> g_faults;
int g_calls[kPlatformCallKinds];
int g_forward_reads = 0;
int g_reads_again = 0;
PlatformCall g_previous_call = PlatformCall::kProbe;

SystemCode fail_planned_calls(PlatformCall call) {
  int occurrence = g_calls[static_cast<int>(call)]++;
  ReadKind read_kind = ReadKind::kAny;
  if (call == PlatformCall::kRead) {
    const bool again = g_previous_call == PlatformCall::kSeek;
    read_kind = again ? ReadKind::kAgain : ReadKind::kForward;
    occurrence = again ? g_reads_again++ : g_forward_reads++;
  }
  g_previous_call = call;
  for (const Fault& fault : g_faults) {
    if (fault.call != call) continue;
    if (fault.read_kind != ReadKind::kAny && fault.read_kind != read_kind) {
      continue;
    }
    if (fault.occurrence == occurrence) return fault.code;
  }
  return kSuccess;
}

// Runs the program on in.txt and out.txt of `dir`, its threaded decoding as
// `parallel` says.
RunResult run_driver_with_faults(const TempDir& dir,
                                 const std::vector<Fault>& faults,
                                 const ParallelTestSetting& parallel) {
  g_faults = faults;
  for (int& calls : g_calls) calls = 0;
  g_forward_reads = 0;
  g_reads_again = 0;
  g_previous_call = PlatformCall::kProbe;
  set_platform_fault_hook(fail_planned_calls);
  return run_driver({"in.txt", "out.txt"}, dir.path(), parallel);
}

using testing::system_error_text;

// The system codes the faults inject, the same in every build: a fault
// hook fails a call exactly as the operating system would.
constexpr SystemCode kAccessDenied = 5;
constexpr SystemCode kNoMemory = 8;
constexpr SystemCode kWriteProtected = 19;
constexpr SystemCode kDeviceFailure = 31;
constexpr SystemCode kDiskFull = 112;
const char kDeviceFailureText[] = "A device of the system is not working.";

// What a seek back on a pipe beyond the bytes kept reports: each platform
// face has its own code for it.
#if defined(_WIN32)
const char kIllegalSeekText[] = "The position cannot be set on this device.";
#else
const char kIllegalSeekText[] = "Illegal seek";
#endif

class FaultInjection : public ::testing::TestWithParam<ParallelTestSetting> {
 protected:
  // The program's run with the faults, threaded as the test's parameter
  // says.
  RunResult run_with_faults(const TempDir& dir,
                            const std::vector<Fault>& faults) const {
    return run_driver_with_faults(dir, faults, GetParam());
  }

  static void SetUpTestSuite() {
    natural_ = new Listing(make_listing(true));
    plain_ = new Listing(make_listing(false));
    // The whole table, from a run of the built program without faults.
    TempDir dir;
    dir.write("in.txt", natural_->bytes);
    const RunResult run =
        testing::run_msgdecode({"in.txt", "out.txt"}, in_directory(dir.path()));
    ASSERT_EQ(run.status, 0);
    table_ = new std::string(dir.read("out.txt"));
    ASSERT_EQ(table_->size(), kBlocks * kLineBytes);
  }
  static void TearDownTestSuite() {
    delete natural_;
    delete plain_;
    delete table_;
  }

  static std::string lines(std::size_t n) {
    return table_->substr(0, n * kLineBytes);
  }

  static Listing* natural_;
  static Listing* plain_;
  static std::string* table_;
};

Listing* FaultInjection::natural_ = nullptr;
Listing* FaultInjection::plain_ = nullptr;
std::string* FaultInjection::table_ = nullptr;

TEST_P(FaultInjection, ListingsAsPlanned) {
  // Both listings decode to the same table; the natural one's long header
  // line lies across the end of the listing's buffer and starts before
  // what the window keeps when it moves on.
  ASSERT_EQ(natural_->messages.size(), static_cast<std::size_t>(kBlocks));
  ASSERT_LT(natural_->long_header, static_cast<std::size_t>(kBlocks));
  const Message& long_block = natural_->messages[natural_->long_header];
  EXPECT_LT(long_block.start, kFirstLoad - kWindowKeep);
  EXPECT_GT(long_block.end, static_cast<std::size_t>(kListingGrowthBufferSize));
  EXPECT_EQ(plain_->long_header, static_cast<std::size_t>(kBlocks));
  EXPECT_GT(plain_->bytes.size(), forward_read_offset(2));
  TempDir dir;
  dir.write("in.txt", plain_->bytes);
  const RunResult run = run_with_faults(dir, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), *table_);
}

struct FileCallCase {
  const char* name;
  const std::string& listing;
  std::string old_table;  // "" = no decoded table before the run
  std::vector<Fault> faults;
  std::string err;
  bool table_created;
  std::string table;  // the decoded table after the run
};

bool fails_reads_or_seeks(const std::vector<Fault>& faults) {
  for (const Fault& fault : faults) {
    if (fault.call == PlatformCall::kRead ||
        fault.call == PlatformCall::kSeek) {
      return true;
    }
  }
  return false;
}

TEST_P(FaultInjection, EachFileCallFailingInTurn) {
  const std::string old(100000, 'x');
  const std::string few_blocks =
      natural_->bytes.substr(0, natural_->messages[3].start);
  const std::size_t lines_before_read_1 =
      decoded_before(*natural_, forward_read_offset(1));
  const std::size_t lines_before_read_2 =
      decoded_before(*plain_, forward_read_offset(2));
  const std::size_t lines_before_read_again = natural_->long_header;
  // The table blocks written before the second forward read of the plain
  // listing, and the lines of one more that wait in the buffer.
  const std::size_t plain_lines_before_read_1 =
      decoded_before(*plain_, forward_read_offset(1));
  const int writes_before_read_1 =
      static_cast<int>(plain_lines_before_read_1 * kLineBytes / kTableBlock);
  const std::string& natural = natural_->bytes;
  const std::string& plain = plain_->bytes;
  ASSERT_GT(lines_before_read_1, 0u);
  ASSERT_EQ(lines_before_read_1, lines_before_read_again);
  ASSERT_GT(plain_lines_before_read_1 * kLineBytes % kTableBlock, 0u);

  const FileCallCase cases[] = {
      // The listing is opened for reading only, with nothing to fall back
      // to.
      {"open of the listing",
       natural,
       "",
       {{PlatformCall::kOpen, 0, kAccessDenied}},
       system_error_text("Access Denied.", "OPEN(UNIT=1"),
       false,
       ""},
      {"open of an old decoded table for writing refused: read only",
       natural,
       old,
       {{PlatformCall::kOpen, 1, kAccessDenied}},
       testing::runtime_error_text("File not open for write", "WRITE(UNIT=2"),
       true,
       old},
      {"creation of the decoded table",
       natural,
       "",
       {{PlatformCall::kCreate, 0, kDiskFull}},
       system_error_text("There is not enough space on the disk.",
                         "OPEN(UNIT=2"),
       false,
       ""},
      {"size of the listing",
       natural,
       "",
       {{PlatformCall::kSize, 0, kDeviceFailure}},
       system_error_text(kDeviceFailureText, "OPEN(UNIT=1"),
       false,
       ""},
      {"size of the decoded table",
       natural,
       "",
       {{PlatformCall::kSize, 1, kDeviceFailure}},
       system_error_text(kDeviceFailureText, "OPEN(UNIT=2"),
       true,
       ""},
      {"first forward read after the first load of the window",
       natural,
       "",
       {{PlatformCall::kRead, 1, kDeviceFailure, ReadKind::kForward}},
       system_error_text(kDeviceFailureText, "READ(UNIT=1"),
       true,
       lines(lines_before_read_1)},
      {"third forward read",
       plain,
       "",
       {{PlatformCall::kRead, 2, kDeviceFailure, ReadKind::kForward}},
       system_error_text(kDeviceFailureText, "READ(UNIT=1"),
       true,
       lines(lines_before_read_2)},
      // Read again #0 is the listing's last byte, looked at when connected.
      {"read again while stepping back",
       natural,
       "",
       {{PlatformCall::kRead, 1, kDeviceFailure, ReadKind::kAgain}},
       system_error_text(kDeviceFailureText, "BACKSPACE(UNIT=1"),
       true,
       lines(lines_before_read_again)},
      // Seeks #0 and #1 look at the listing's last byte when connected.
      {"seek while stepping back",
       natural,
       "",
       {{PlatformCall::kSeek, 2, illegal_seek_code()}},
       system_error_text(kIllegalSeekText, "BACKSPACE(UNIT=1"),
       true,
       lines(lines_before_read_again)},
      {"write of the first block",
       natural,
       "",
       {{PlatformCall::kWrite, 0, kDiskFull}},
       system_error_text("There is not enough space on the disk.",
                         "WRITE(UNIT=2"),
       true,
       ""},
      {"write of a middle block",
       natural,
       "",
       {{PlatformCall::kWrite, 1, kDiskFull}},
       system_error_text("There is not enough space on the disk.",
                         "WRITE(UNIT=2"),
       true,
       table_->substr(0, kTableBlock)},
      {"write of the last block, at the close",
       natural,
       "",
       {{PlatformCall::kWrite, kTableWrites, kDiskFull}},
       system_error_text("There is not enough space on the disk."),
       true,
       table_->substr(0, kTableWrites * kTableBlock)},
      {"cut of a longer old table at the first block",
       natural,
       old,
       {{PlatformCall::kSetEnd, 0, kDeviceFailure}},
       system_error_text(kDeviceFailureText, "WRITE(UNIT=2"),
       true,
       table_->substr(0, kTableBlock) + old.substr(kTableBlock)},
      {"size of the old table before the cut",
       natural,
       old,
       {{PlatformCall::kSize, 2, kDeviceFailure}},
       system_error_text(kDeviceFailureText, "WRITE(UNIT=2"),
       true,
       table_->substr(0, kTableBlock) + old.substr(kTableBlock)},
      {"cut at the close",
       few_blocks,
       old,
       {{PlatformCall::kSetEnd, 0, kWriteProtected}},
       system_error_text("The media is write protected."),
       true,
       lines(3) + old.substr(3 * kLineBytes)},
      {"close of the listing",
       natural,
       "",
       {{PlatformCall::kClose, 0, kDeviceFailure}},
       system_error_text(kDeviceFailureText),
       true,
       *table_},
      {"close of the decoded table",
       natural,
       "",
       {{PlatformCall::kClose, 1, kDiskFull}},
       system_error_text("There is not enough space on the disk."),
       true,
       *table_},
      // The failed read closes the files first; the pending block cannot be
      // written, and that failure is the one reported.
      {"read failure, then the pending block cannot be written",
       plain,
       "",
       {{PlatformCall::kRead, 1, kDeviceFailure, ReadKind::kForward},
        {PlatformCall::kWrite, writes_before_read_1, kDiskFull}},
       system_error_text("There is not enough space on the disk."),
       true,
       table_->substr(
           0, static_cast<std::size_t>(writes_before_read_1) * kTableBlock)},
  };
  for (const FileCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Threaded, the listing is read once into the workers' ring, on a
    // thread of its own and in larger reads: a read fails by the byte it
    // reaches (EachReadFailingAtAnOffset), and the main thread's steps
    // back seek nothing; its other calls are one thread's, call for call.
    if (GetParam().threads > 1 && fails_reads_or_seeks(c.faults)) continue;
    TempDir dir;
    dir.write("in.txt", c.listing);
    if (!c.old_table.empty()) dir.write("out.txt", c.old_table);
    const RunResult run = run_with_faults(dir, c.faults);
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 255);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(dir.exists("out.txt"), c.table_created);
    if (!c.table_created) continue;
    const std::string table = dir.read("out.txt");
    EXPECT_EQ(table.size(), c.table.size());
    EXPECT_TRUE(table == c.table);
  }
}

// A read failing by the byte it reaches (set_read_fault_at): the first read
// of the listing asked for bytes that include it fails, whoever makes it, so
// the run ends as one thread's read of that window ends it, with the lines
// of the messages that end before that read. Threaded, the workers' reads
// of that byte fail too, and only end their records.
TEST_P(FaultInjection, EachReadFailingAtAnOffset) {
  struct OffsetCase {
    const char* name;
    std::size_t offset;
    std::size_t lines;  // the table's lines
  };
  const Listing& plain = *plain_;
  const std::size_t last_read = plain.bytes.size() - 1;
  std::size_t last_start = 0;
  while (forward_read_offset(static_cast<int>(last_start) + 1) <= last_read) {
    ++last_start;
  }
  const OffsetCase cases[] = {
      {"the first byte", 0, 0},
      {"the last byte of the first load", kFirstLoad - 1, 0},
      {"the first byte of the second read", kFirstLoad,
       decoded_before(plain, kFirstLoad)},
      {"inside the third read", forward_read_offset(2) + 1000,
       decoded_before(plain, forward_read_offset(2))},
      {"the listing's last byte", last_read,
       decoded_before(plain,
                      forward_read_offset(static_cast<int>(last_start)))},
  };
  ASSERT_GT(decoded_before(plain, kFirstLoad), 0u);
  ASSERT_LT(decoded_before(plain, forward_read_offset(2)),
            plain.messages.size());
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.txt", plain.bytes);
    set_read_fault_at(static_cast<std::int64_t>(c.offset), kDeviceFailure);
    const RunResult run = run_with_faults(dir, {});
    set_read_fault_at(0, kSuccess);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, system_error_text(kDeviceFailureText, "READ(UNIT=1"));
    const std::string table = dir.read("out.txt");
    EXPECT_EQ(table.size(), c.lines * kLineBytes);
    EXPECT_TRUE(table == lines(c.lines));
  }
  // Beyond the listing's last byte no read reaches it.
  TempDir dir;
  dir.write("in.txt", plain.bytes);
  set_read_fault_at(static_cast<std::int64_t>(plain.bytes.size()) + 65536,
                    kDeviceFailure);
  const RunResult run = run_with_faults(dir, {});
  set_read_fault_at(0, kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(dir.read("out.txt") == *table_);
}

// The stop a failure throws carries what its diagnostic says: the code,
// its kind and message line, the operation and unit (none for a failure
// while the files are closed, which replaces the stop), and the system's
// own error number.
TEST_P(FaultInjection, TheStopCarriesTheFactsOfItsDiagnostic) {
#if defined(_WIN32)
  const std::int32_t access_denied_number = kAccessDenied;
  const std::int32_t disk_full_number = kDiskFull;
#else
  const std::int32_t access_denied_number = EACCES;
  const std::int32_t disk_full_number = ENOSPC;
#endif
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    SystemCode code;
    const char* message;
    Operation operation;
    std::int32_t unit;
    std::int32_t system_error;
  };
  const Case cases[] = {
      {"open of the listing",
       {{PlatformCall::kOpen, 0, kAccessDenied}},
       kAccessDenied,
       "Access Denied.",
       Operation::kOpen,
       1,
       access_denied_number},
      {"a write of the decoded table",
       {{PlatformCall::kWrite, 1, kDiskFull}},
       kDiskFull,
       "There is not enough space on the disk.",
       Operation::kWrite,
       2,
       disk_full_number},
      {"read failure, then the listing cannot be closed",
       {{PlatformCall::kRead, 1, kDeviceFailure, ReadKind::kForward},
        {PlatformCall::kClose, 0, kDiskFull}},
       kDiskFull,
       "There is not enough space on the disk.",
       Operation::kNone,
       0,
       disk_full_number},
      {"no memory for the window",
       {{PlatformCall::kAllocate, 2, kNoMemory}},
       kBufferAllocationFailed,
       "Buffer allocation failed",
       Operation::kOpen,
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.txt", plain_->bytes);
    const RunResult run = run_with_faults(dir, c.faults);
    ASSERT_EQ(run.status, 255);
    EXPECT_EQ(run.stop.code, c.code);
    EXPECT_EQ(run.stop.system_failure, c.system_error != 0);
    EXPECT_STREQ(run.stop.message, c.message);
    EXPECT_EQ(run.stop.operation, c.operation);
    EXPECT_EQ(run.stop.unit, c.unit);
    EXPECT_EQ(run.stop.system_error, c.system_error);
    EXPECT_EQ(run.stop.place.line, 0);
  }
}

// The POSIX face's errno table: every errno a file call can give reaches
// the diagnostic with its text. The Win32 face has no table: its codes are
// the system's own (windows_files_test covers the ones a user meets).
#if !defined(_WIN32)
TEST_P(FaultInjection, ErrorNumbersGiveTheirSystemMessages) {
  struct Mapping {
    int error;
    const char* text;
  };
  const Mapping mappings[] = {
      {ENOENT, "The system cannot find the path specified."},
      {ENOTDIR, "The system cannot find the path specified."},
      {EACCES, "Access Denied."},
      {EPERM, "Access Denied."},
      {EISDIR, "Access Denied."},
      {ENOSPC, "There is not enough space on the disk."},
      {EDQUOT, "There is not enough space on the disk."},
      {EFBIG, "There is not enough space on the disk."},
      {ENAMETOOLONG, "The file name or extension is too long."},
      {EROFS, "The media is write protected."},
      {EMFILE, "The system cannot open the file."},
      {ENFILE, "The system cannot open the file."},
      {EIO, "Input/output error"},
      {EXDEV, "Invalid cross-device link"},
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(m.text);
    TempDir dir;
    dir.write("in.txt", "");
    const RunResult run = run_with_faults(
        dir, {{PlatformCall::kCreate, 0, system_code_for_errno(m.error)}});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, system_error_text(m.text, "OPEN(UNIT=2"));
    EXPECT_TRUE(run.stop.system_failure);
    EXPECT_STREQ(run.stop.message, m.text);
  }
}
#endif

// ---------------------------------------------------------------------------
// Allocation failures.

int g_allocations = 0;

SystemCode count_allocations(PlatformCall call) {
  if (call == PlatformCall::kAllocate) ++g_allocations;
  return kSuccess;
}

TEST_P(FaultInjection, EachAllocationFailingInTurn) {
  // A listing that needs the line buffer of input too: a line with a tab
  // must be gathered.
  const std::string listing =
      "remark\twith a tab\n" +
      natural_->bytes.substr(0, natural_->messages[2].start);
  TempDir dir;
  dir.write("in.txt", listing);
  g_allocations = 0;
  set_platform_fault_hook(count_allocations);
  const RunResult counted =
      run_driver({"in.txt", "out.txt"}, dir.path(), GetParam());
  ASSERT_EQ(counted.status, 0);
  const int allocations = g_allocations;

  // In the order the run makes them: unit 1's table, record, name and block
  // buffer; unit 2's record, name and block buffer; the line buffer of input
  // for the line with a tab; the field lists of layouts 1001, 1002 and 1003
  // at their first read (two allocations each: the list and the translator's
  // table of open groups), the field list of layout 2001 at the first write,
  // and the line buffer of output.
  const std::vector<std::string> operations = {
      "OPEN(UNIT=1", "OPEN(UNIT=1", "OPEN(UNIT=1",  "OPEN(UNIT=1",
      "OPEN(UNIT=2", "OPEN(UNIT=2", "OPEN(UNIT=2",  "READ(UNIT=1",
      "READ(UNIT=1", "READ(UNIT=1", "READ(UNIT=1",  "READ(UNIT=1",
      "READ(UNIT=1", "READ(UNIT=1", "WRITE(UNIT=2", "WRITE(UNIT=2",
      "WRITE(UNIT=2"};
  ASSERT_EQ(allocations, static_cast<int>(operations.size()));
  for (int n = 0; n < allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::remove(dir.file("out.txt").c_str());
    const RunResult run =
        run_with_faults(dir, {{PlatformCall::kAllocate, n, kNoMemory}});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, testing::runtime_error_text(
                           "Buffer allocation failed",
                           operations[static_cast<std::size_t>(n)]));
    // Nothing was decoded before any of them.
    if (dir.exists("out.txt")) {
      EXPECT_EQ(dir.read("out.txt"), "");
    }
  }
}

int g_failing_allocation = 0;

// Memory that the C++ library could not give, thrown from deep inside the
// run as operator new throws it.
SystemCode throw_at_allocation(PlatformCall call) {
  if (call == PlatformCall::kAllocate &&
      g_allocations++ == g_failing_allocation) {
    throw std::bad_alloc();
  }
  return kSuccess;
}

// Memory refused by the platform or by the C++ library while the arguments
// are taken ends the run with no operation line, while a file is connected
// with that file's OPEN. The arguments are taken by the program's entry
// from those of its process (on Windows the process's own command line);
// the names are connected by the driver.
TEST_P(FaultInjection, AllocationFailuresInTheArgumentsAndNames) {
  TempDir dir;
  dir.write("in.txt", plain_->bytes.substr(0, plain_->messages[1].start));
  char program[] = "msgdecode";
  char listing[] = "in.txt";
  char table[] = "out.txt";
  char* argv[] = {program, listing, table, nullptr};
  // From the entry, the arguments' block; from the driver, unit 1's table,
  // record, name and block buffer, then unit 2's record, name and block
  // buffer.
  struct Case {
    bool from_entry;
    int allocation;
    const char* operation;
  };
  const Case cases[] = {{true, 0, ""},
                        {false, 0, "OPEN(UNIT=1"},
                        {false, 1, "OPEN(UNIT=1"},
                        {false, 2, "OPEN(UNIT=1"},
                        {false, 3, "OPEN(UNIT=1"},
                        {false, 4, "OPEN(UNIT=2"},
                        {false, 5, "OPEN(UNIT=2"},
                        {false, 6, "OPEN(UNIT=2"}};
  for (const bool thrown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(thrown ? "thrown" : "refused") +
                   (c.from_entry ? ", entry" : ", driver") + ", allocation " +
                   std::to_string(c.allocation));
      int status = 0;
      g_allocations = 0;
      g_failing_allocation = c.allocation;
      const RunResult run = testing::run_in_process(
          [&](msgdecode::Run& in_run) {
            in_run.parallel_test = GetParam();
            if (thrown) {
              set_platform_fault_hook(throw_at_allocation);
            } else {
              g_faults = {{PlatformCall::kAllocate, c.allocation, kNoMemory}};
              for (int& calls : g_calls) calls = 0;
              set_platform_fault_hook(fail_planned_calls);
            }
            status = c.from_entry
                         ? run_msgdecode(in_run, 3, argv)
                         : run_msgdecode(in_run, {"in.txt", "out.txt"});
          },
          dir.path());
      EXPECT_EQ(status & 0xFF, 255);
      EXPECT_EQ(run.err, testing::runtime_error_text("Buffer allocation failed",
                                                     c.operation));
    }
  }
}

// One thread, and worker threads with a chunk edge every 4099 bytes.
INSTANTIATE_TEST_SUITE_P(
    OneThreadAndThreaded, FaultInjection,
    ::testing::Values(ParallelTestSetting{0, 1}, ParallelTestSetting{4099, 4}),
    [](const ::testing::TestParamInfo<ParallelTestSetting>& setting) {
      return setting.param.threads == 1 ? std::string("OneThread")
                                        : std::string("Threaded");
    });

}  // namespace
}  // namespace msgdecode
