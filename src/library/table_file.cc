// A decoded table as a file by name: TableFile writes one through the
// platform layer in blocks of TableWriter's lines, TableFileReader reads one
// whole for TableReader. Every failure is an Error for the table, unit 2,
// made from the failed call's own code and error number.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "msgdecode/msgdecode.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"

namespace msgdecode {
namespace {

constexpr int kTableUnit = 2;

// Lines of one write: 349 lines of 188 bytes make the first block of at
// least 64 KiB, as the program writes its table.
constexpr std::size_t kLinesPerBlock = 349;
constexpr std::size_t kBlockBytes = kLinesPerBlock * kTableLineBytes;

// Bytes asked of one read of a disk table, between two looks at the
// cancel: a few milliseconds of reading.
constexpr std::int32_t kReadSlice = 16 << 20;
// Room a pipe's table starts with and gets per read.
constexpr std::size_t kPipeRead = 1 << 20;

void keep_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// The Error of a platform call on the table that failed with `code`, the
// error number the call left (last_system_error).
Error table_error(SystemCode code, ErrorOperation operation) {
  ErrorDetails details;
  details.system_error = last_system_error();
  details.code = code;
  details.message = failure_message(code);
  details.system_failure = !is_runtime_code(code);
  details.operation = operation;
  details.unit = kTableUnit;
  details.directory = error_names_folder(details.system_error);
  write_diagnostic(keep_diagnostic, &details.diagnostic, details.system_failure,
                   details.message.c_str(), static_cast<Operation>(operation),
                   kTableUnit);
  return Error(std::move(details));
}

void check_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    throw std::invalid_argument("msgdecode: a file name holds a NUL character");
  }
}

// The caller's cancel as the thread's interrupt check.
bool cancel_asked(void* cancel) {
  return (*static_cast<const std::function<bool()>*>(cancel))();
}

// Holds the caller's cancel as the thread's interrupt check for its
// lifetime, asked every slice of a wait (the caller may be on any thread);
// without a cancel the thread's check is left as it is.
class CancelCheck {
 public:
  explicit CancelCheck(const std::function<bool()>& cancel) {
    if (!cancel) return;
    InterruptSetting setting;
    setting.check = cancel_asked;
    setting.context = const_cast<std::function<bool()>*>(&cancel);
    setting.wake = InterruptWake::kPolled;
    check_.emplace(setting);
  }

 private:
  std::optional<ScopedInterruptCheck> check_;
};

// Opens `path` in `access`: a named pipe (found by its name, never opened
// to find it) through open_pipe, which waits for the other end as the
// thread's interrupt check says; anything else as `open_file` opens it.
template <typename OpenFile>
FileHandle open_table(const std::string& path, Access access,
                      ErrorOperation operation, OpenFile open_file) {
  FileKind kind = FileKind::kOther;
  const bool named_pipe =
      probe_file(path.c_str(), &kind) == kSuccess && kind == FileKind::kPipe;
  FileHandle handle = kNoFile;
  const SystemCode code = named_pipe ? open_pipe(path.c_str(), access, &handle)
                                     : open_file(path.c_str(), access, &handle);
  if (code == kInterrupted) throw Cancelled();
  if (code != kSuccess) throw table_error(code, operation);
  return handle;
}

}  // namespace

struct TableFile::State {
  FileHandle handle = kNoFile;
  bool disk = false;
  Start start = Start::kReplace;
  bool cut = false;  // the old content is cut off
  std::int64_t bytes_written = 0;
  std::function<bool()> cancel;
  std::unique_ptr<char[]> block;
  TableWriter writer{nullptr, 0};

  // Writes the block's lines; throws Error or Cancelled.
  void write_block();
  void cut_old_content();
};

void TableFile::State::cut_old_content() {
  cut = true;
  if (!disk) return;
  if (SystemCode code = set_end_of_file(handle, bytes_written)) {
    throw table_error(code, ErrorOperation::kWrite);
  }
}

void TableFile::State::write_block() {
  const auto size = static_cast<std::int32_t>(writer.size());
  if (size == 0) return;
  if (cancel && cancel()) throw Cancelled();
  SystemCode code = kSuccess;
  if (disk) {
    code = write_file(handle, block.get(), size);
  } else {
    const CancelCheck check(cancel);
    std::int32_t written = 0;
    code = write_file_interruptibly(handle, block.get(), size, &written);
  }
  if (code == kInterrupted) throw Cancelled();
  if (code != kSuccess) throw table_error(code, ErrorOperation::kWrite);
  bytes_written += size;
  writer.clear();
  if (!cut) cut_old_content();
}

TableFile::TableFile(const std::string& path, Start start,
                     const Options& options)
    : state_(std::make_unique<State>()) {
  check_name(path);
  State& state = *state_;
  state.start = start;
  state.cancel = options.cancel;
  state.block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  state.writer = TableWriter(state.block.get(), kBlockBytes);
  {
    const CancelCheck check(state.cancel);
    state.handle =
        open_table(path, Access::kWrite, ErrorOperation::kOpen, create_file);
  }
  state.disk = file_kind_of(state.handle) == FileKind::kDisk;
  if (start != Start::kReplace) return;
  try {
    state.cut_old_content();
  } catch (...) {
    static_cast<void>(close_file(state.handle));
    state.handle = kNoFile;
    throw;
  }
}

TableFile::~TableFile() {
  if (state_ != nullptr && state_->handle != kNoFile) {
    static_cast<void>(close_file(state_->handle));
  }
}

void TableFile::add(const TableRow& row) {
  State& state = *state_;
  if (state.writer.full()) flush();
  state.writer.add(row);
}

void TableFile::flush() {
  State& state = *state_;
  const std::int64_t lines =
      static_cast<std::int64_t>(state.writer.size() / kTableLineBytes);
  state.write_block();
  lines_written_ += lines;
}

void TableFile::close() {
  State& state = *state_;
  if (state.handle == kNoFile) return;
  flush();
  const FileHandle handle = state.handle;
  state.handle = kNoFile;
  if (SystemCode code = close_file(handle)) {
    throw table_error(code, ErrorOperation::kWrite);
  }
}

namespace {

// Closes a handle when it goes.
struct HandleCloser {
  FileHandle handle;
  ~HandleCloser() { static_cast<void>(close_file(handle)); }
};

// Grows `bytes` (holding `size` bytes) to `capacity` bytes.
void grow(std::unique_ptr<char[]>* bytes, std::size_t size,
          std::size_t capacity) {
  auto larger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size > 0) std::memcpy(larger.get(), bytes->get(), size);
  *bytes = std::move(larger);
}

}  // namespace

TableFileReader::TableFileReader(const std::string& path,
                                 const Options& options) {
  check_name(path);
  const CancelCheck check(options.cancel);
  const HandleCloser file{open_table(path, Access::kRead, ErrorOperation::kOpen,
                                     open_existing_file)};
  const bool disk = file_kind_of(file.handle) == FileKind::kDisk;
  std::size_t capacity = kPipeRead;
  if (disk) {
    std::int64_t length = 0;
    if (SystemCode code = file_size(file.handle, &length)) {
      throw table_error(code, ErrorOperation::kRead);
    }
    // One byte more than the size, to see the end in the last read.
    capacity = static_cast<std::size_t>(length) + 1;
  }
  bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    if (options.cancel && options.cancel()) throw Cancelled();
    if (size_ == capacity) {
      capacity *= 2;
      grow(&bytes_, size_, capacity);
    }
    std::size_t room = capacity - size_;
    if (!disk && room > kPipeRead) room = kPipeRead;
    const auto count = static_cast<std::int32_t>(
        room < static_cast<std::size_t>(kReadSlice) ? room : kReadSlice);
    std::int32_t got = 0;
    const SystemCode code =
        disk ? read_file(file.handle, bytes_.get() + size_, count, &got)
             : read_arrived(file.handle, bytes_.get() + size_, count, &got);
    if (code == kInterrupted) throw Cancelled();
    if (code != kSuccess) throw table_error(code, ErrorOperation::kRead);
    size_ += static_cast<std::size_t>(got);
    // A disk file's read is short only at its end.
    if (got == 0 || (disk && got < count)) break;
  }
  reader_ = TableReader(std::string_view(bytes_.get(), size_));
}

TableFileReader::~TableFileReader() = default;

}  // namespace msgdecode
