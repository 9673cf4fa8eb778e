// msgdecode._core: the library's reader, decoder, table formatter and explain
// report for the Python package msgdecode (python/msgdecode/__init__.py).
//
// Decoded columns are filled here, never through a Python object per row,
// with the GIL released while the library decodes. Every call is stopped
// through the library's cancel hook: by Ctrl-C on the main thread (a SIGINT
// handler of the module's own notes it for the duration of the call and
// hands the signal on to Python's), raising KeyboardInterrupt, and by
// cancel_all() on any thread, raising msgdecode.Cancelled. Failures of the
// library reach Python through msgdecode._errors.from_library, which makes
// the exception (DecodeError or the OSError subclass of the system error
// number).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "msgdecode/msgdecode.h"

namespace py = pybind11;

namespace {

// Integer columns of a decoded frame, in this order: the seven date fields,
// then the header identifier.
constexpr int kIntColumns = msgdecode::kDateFields + 1;
constexpr int kHeaderColumn = msgdecode::kDateFields;

// Messages decoded between two looks at pending signals: some 3.5 MiB of
// results and a few milliseconds of decoding.
constexpr std::size_t kChunkMessages = 32768;

// Lines of a table written in one write call: 349 lines of 188 bytes make
// the first block of at least 64 KiB, as the program writes a table.
constexpr std::size_t kLinesPerWrite = 349;
constexpr std::size_t kTableBlockBytes =
    kLinesPerWrite * msgdecode::kTableLineBytes;

const char* operation_name(msgdecode::ErrorOperation operation) {
  switch (operation) {
    case msgdecode::ErrorOperation::kOpen:
      return "OPEN";
    case msgdecode::ErrorOperation::kRead:
      return "READ";
    case msgdecode::ErrorOperation::kBackspace:
      return "BACKSPACE";
    case msgdecode::ErrorOperation::kWrite:
      return "WRITE";
    case msgdecode::ErrorOperation::kNone:
      break;
  }
  return "";
}

// The Python exception for a failure of the library, not raised: its facts
// as the Error carries them (the message line, whether the system failed,
// the codes, the system's error number), the diagnostic's bytes only passed
// on. Needs the GIL.
py::object error_object(const msgdecode::Error& error,
                        const std::string& path) {
  py::dict fields;
  fields["message"] = py::str(error.what());
  fields["diagnostic"] = py::bytes(error.diagnostic());
  fields["code"] = error.code();
  fields["system_failure"] = error.is_system_failure();
  fields["errno"] = error.system_error();
  fields["is_directory"] = error.is_directory();
  fields["is_not_found"] = error.is_not_found();
  fields["is_permission_denied"] = error.is_permission_denied();
  fields["operation"] = operation_name(error.operation());
  fields["unit"] = error.unit();
  fields["line"] = error.line();
  fields["status"] = error.exit_status();
  fields["path"] = py::bytes(path);
  return py::module_::import("msgdecode._errors").attr("from_library")(fields);
}

[[noreturn]] void raise_error(const msgdecode::Error& error,
                              const std::string& path) {
  py::object exception = error_object(error, path);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())),
                  exception.ptr());
  throw py::error_already_set();
}

// Takes the GIL back after a chunk and raises what a signal handler raised
// (KeyboardInterrupt for Ctrl-C).
void check_signals() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Ctrl-C during a call of the main thread, noted by the module's handler;
// the calls of cancel_all() so far; the SIGINT action Python had when the
// handler was put in its place.
std::atomic<bool> g_interrupt_noted{false};
std::atomic<std::uint64_t> g_cancel_rounds{0};
struct sigaction g_python_sigint;

// Notes Ctrl-C for the call, then hands the signal to Python's handler, so
// that Python raises KeyboardInterrupt as it would have.
extern "C" void note_interrupt(int number, siginfo_t* info, void* context) {
  g_interrupt_noted.store(true);
  if ((g_python_sigint.sa_flags & SA_SIGINFO) != 0) {
    g_python_sigint.sa_sigaction(number, info, context);
  } else if (g_python_sigint.sa_handler != SIG_DFL &&
             g_python_sigint.sa_handler != SIG_IGN) {
    g_python_sigint.sa_handler(number);
  }
}

// What stops one call: cancel_all() from its start on, and on the main
// thread Ctrl-C, whose handler it holds for its duration (only when
// Python's own handler is there: an ignored or default SIGINT is left
// alone). Made with the GIL held, before the work.
class CallCancel {
 public:
  CallCancel() : round_(g_cancel_rounds.load()) {
    py::module_ threading = py::module_::import("threading");
    const py::object main_ident = threading.attr("main_thread")().attr("ident");
    main_ = main_ident.equal(threading.attr("get_ident")());
    if (!main_) return;
    struct sigaction current;
    if (::sigaction(SIGINT, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) == 0 &&
        (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
      return;
    }
    g_python_sigint = current;
    g_interrupt_noted.store(false);
    struct sigaction mine {};
    mine.sa_sigaction = note_interrupt;
    mine.sa_flags = SA_SIGINFO | SA_ONSTACK;  // no SA_RESTART
    sigemptyset(&mine.sa_mask);
    installed_ = ::sigaction(SIGINT, &mine, nullptr) == 0;
  }
  ~CallCancel() {
    if (installed_) ::sigaction(SIGINT, &g_python_sigint, nullptr);
  }
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  // The library's cancel hook for the call.
  std::function<bool()> hook() const {
    const std::uint64_t round = round_;
    const bool main = installed_;
    return [round, main] {
      return g_cancel_rounds.load() != round ||
             (main && g_interrupt_noted.load());
    };
  }

 private:
  std::uint64_t round_;
  bool main_ = false;
  bool installed_ = false;
};

// Stops every call running now, on any thread: each raises
// msgdecode.Cancelled (or KeyboardInterrupt, should Ctrl-C have come too).
void cancel_all() { g_cancel_rounds.fetch_add(1); }

// The Python exception of a cancelled call, set once the call is over and
// its handler gone: what a pending signal's handler raises
// (KeyboardInterrupt for Ctrl-C), otherwise msgdecode.Cancelled.
void set_cancelled_error() {
  if (PyErr_CheckSignals() != 0) return;
  py::object type = py::module_::import("msgdecode._errors").attr("Cancelled");
  PyErr_SetString(type.ptr(), "msgdecode: cancelled");
}

msgdecode::Options make_options(std::optional<int> tabsize, int threads,
                                bool not_decoded, const CallCancel& cancel) {
  if (tabsize && *tabsize < 0) {
    throw py::value_error("tabsize must be 0 or more");
  }
  if (threads < 0) throw py::value_error("threads must be 0 or more");
  msgdecode::Options options;
  options.tabsize = tabsize;
  options.threads = threads;
  options.not_decoded = not_decoded;
  options.cancel = cancel.hook();
  return options;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month,
                             std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

constexpr std::int64_t kNotATime = INT64_MIN;

// Nanoseconds since 1970 of date fields 1 to 6 read as year, month, day,
// hour, minute and second; kNotATime when they make no valid time or one
// outside what datetime64[ns] holds (years 1678 to 2261 are kept).
std::int64_t time_of(const std::int32_t* date) {
  const std::int32_t year = date[0], month = date[1], day = date[2];
  const std::int32_t hour = date[3], minute = date[4], second = date[5];
  if (year < 1678 || year > 2261 || month < 1 || month > 12 || day < 1 ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return kNotATime;
  }
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30,
                                         31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days_in_month = kDaysInMonth[month - 1] + (month == 2 && leap);
  if (day > days_in_month) return kNotATime;
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 +
                               hour * 3600 + minute * 60 + second;
  return seconds * 1000000000;
}

// Bytes of one row of a read's columns.
constexpr std::size_t kRowBytes = 2 * sizeof(std::int64_t) +
                                  kIntColumns * sizeof(std::int32_t) +
                                  msgdecode::kDecodedValues * sizeof(float);

// The columns of a read, in one anonymous mapping: for a capacity of C
// rows, `line` (int64), `time` (int64), the integer block (int32, 8 rows of
// C: date fields 1-7, header identifier) and the value block (float32, 16
// rows of C). The system gives a page memory only when it is first written,
// so a capacity above the rows read costs address space, not memory: the
// columns are filled in place and the frame is made over them without a
// copy. A full store doubles its mapping (mremap) and moves each column to
// its place at the new capacity, the last first, giving back the pages it
// left: address space stays within twice the rows and 64 MiB, memory
// within the rows and a page or two per column.
class ColumnStore {
 public:
  explicit ColumnStore(std::size_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity), bytes_(capacity_ * kRowBytes) {
    void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(memory);
  }
  ~ColumnStore() {
    if (base_ != nullptr) munmap(base_, bytes_);
  }
  ColumnStore(const ColumnStore&) = delete;
  ColumnStore& operator=(const ColumnStore&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Row `row` (below capacity()) from a message; needs no GIL.
  void set(std::size_t row, const msgdecode::Message& message) {
    line()[row] = message.line;
    time()[row] = time_of(message.date);
    std::int32_t* ints = this->ints();
    for (int field = 0; field < msgdecode::kDateFields; ++field) {
      ints[static_cast<std::size_t>(field) * capacity_ + row] =
          message.date[field];
    }
    ints[kHeaderColumn * capacity_ + row] = message.header_identifier;
    float* values = this->values();
    for (int value = 0; value < msgdecode::kDecodedValues; ++value) {
      values[static_cast<std::size_t>(value) * capacity_ + row] =
          message.values[value];
    }
  }

  // Doubles the capacity of a full store, its rows kept; throws bad_alloc
  // when the system refuses (the store is then as it was).
  void grow() {
    const std::size_t old_capacity = capacity_;
    const std::size_t new_capacity = 2 * old_capacity;
    void* moved =
        mremap(base_, bytes_, new_capacity * kRowBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(moved);
    bytes_ = new_capacity * kRowBytes;
    capacity_ = new_capacity;
    // Column i of width w starts at offset(i) * C; every column but the
    // first moves up, into room no column before it uses.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t i = kColumns; i-- > 1;) {
      const std::size_t width = column_width(i);
      char* const from = base_ + column_offset(i) * old_capacity;
      char* const to = base_ + column_offset(i) * new_capacity;
      const std::size_t length = old_capacity * width;
      std::memmove(to, from, length);
      // The pages of the old place below the new one that nothing holds now.
      give_back(from, to < from + length ? to : from + length, page);
    }
  }

  // The arrays of the first `rows` rows, (line, ints, values, time), over
  // the store's memory, which they keep until the last of them is gone.
  static py::tuple arrays(std::unique_ptr<ColumnStore> store,
                          std::size_t rows) {
    ColumnStore* raw = store.get();
    py::capsule owner(store.release(), [](void* pointer) {
      delete static_cast<ColumnStore*>(pointer);
    });
    const auto n = static_cast<py::ssize_t>(rows);
    const auto stride = static_cast<py::ssize_t>(raw->capacity_);
    py::array_t<std::int64_t> line({n}, {py::ssize_t{8}}, raw->line(), owner);
    py::array_t<std::int64_t> time({n}, {py::ssize_t{8}}, raw->time(), owner);
    py::array_t<std::int32_t> ints({py::ssize_t{kIntColumns}, n},
                                   {stride * 4, py::ssize_t{4}}, raw->ints(),
                                   owner);
    py::array_t<float> values({py::ssize_t{msgdecode::kDecodedValues}, n},
                              {stride * 4, py::ssize_t{4}}, raw->values(),
                              owner);
    return py::make_tuple(line, ints, values, time);
  }

 private:
  // The columns in the order of the mapping, each one row per row of the
  // capacity: line, time, the 8 integer columns, the 16 value columns.
  static constexpr std::size_t kColumns =
      2 + kIntColumns + msgdecode::kDecodedValues;
  static constexpr std::size_t column_width(std::size_t i) {
    return i < 2 ? sizeof(std::int64_t) : sizeof(std::int32_t);
  }
  // Bytes per row of the capacity before column i.
  static constexpr std::size_t column_offset(std::size_t i) {
    return i < 2 ? i * sizeof(std::int64_t)
                 : 2 * sizeof(std::int64_t) + (i - 2) * sizeof(std::int32_t);
  }

  // Gives the whole pages of [from, to) back to the system: they read as
  // zeros again and hold no memory.
  static void give_back(char* from, char* to, std::size_t page) {
    const auto first =
        (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (last > first) {
      madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
  }

  std::int64_t* line() const { return reinterpret_cast<std::int64_t*>(base_); }
  std::int64_t* time() const {
    return reinterpret_cast<std::int64_t*>(base_) + capacity_;
  }
  std::int32_t* ints() const {
    return reinterpret_cast<std::int32_t*>(base_ + 16 * capacity_);
  }
  float* values() const {
    return reinterpret_cast<float*>(base_ + (16 + 4 * kIntColumns) * capacity_);
  }

  std::size_t capacity_;
  std::size_t bytes_;
  char* base_ = nullptr;
};

// Rows to reserve for a listing: as many as a listing of that size can
// hold in practice (a block is five lines of some 80 columns; 64 bytes a
// block is assumed), but no more than 64 MiB of columns, from where the
// store doubles as it fills; a pipe or a device starts small.
std::size_t expected_rows(const std::string& path) {
  constexpr std::size_t kMostRows = (std::size_t{64} << 20) / kRowBytes;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    const std::size_t rows =
        static_cast<std::size_t>(status.st_size) / 64 + 1024;
    return rows < kMostRows ? rows : kMostRows;
  }
  return std::size_t{1} << 16;
}

// The columns of a frame being filled: `line`, the integer block (one row
// per column), the value block and the times.
struct Columns {
  explicit Columns(std::size_t rows)
      : line(static_cast<py::ssize_t>(rows)),
        ints({static_cast<py::ssize_t>(kIntColumns),
              static_cast<py::ssize_t>(rows)}),
        values({static_cast<py::ssize_t>(msgdecode::kDecodedValues),
                static_cast<py::ssize_t>(rows)}),
        time(static_cast<py::ssize_t>(rows)),
        rows_(rows),
        line_(line.mutable_data()),
        ints_(ints.mutable_data()),
        values_(values.mutable_data()),
        time_(time.mutable_data()) {}

  // Row `row` from a message; needs no GIL.
  void set(std::size_t row, const msgdecode::Message& message) {
    line_[row] = message.line;
    for (int field = 0; field < msgdecode::kDateFields; ++field) {
      ints_[field * rows_ + row] = message.date[field];
    }
    ints_[kHeaderColumn * rows_ + row] = message.header_identifier;
    for (int value = 0; value < msgdecode::kDecodedValues; ++value) {
      values_[value * rows_ + row] = message.values[value];
    }
    time_[row] = time_of(message.date);
  }

  py::tuple as_tuple() const {
    return py::make_tuple(line, ints, values, time);
  }

  py::array_t<std::int64_t> line;
  py::array_t<std::int32_t> ints;
  py::array_t<float> values;
  py::array_t<std::int64_t> time;

 private:
  std::size_t rows_;
  std::int64_t* line_;
  std::int32_t* ints_;
  float* values_;
  std::int64_t* time_;
};

// Reads a listing. Returns (line, ints, values, time, failure, not_decoded):
// line int64[n]; ints int32[8, n] (date fields 1-7, header identifier);
// values float32[16, n]; time int64[n] (nanoseconds, INT64_MIN for NaT);
// failure None or the exception of the stop that ended the read after those
// rows; not_decoded None, or with `not_decoded` a tuple of the header lines
// not decoded: (line int64[k], reason list[str], messages before int64[k]).
// A listing that cannot be opened raises at once.
py::tuple read_listing(const std::string& path, std::optional<int> tabsize,
                       int threads, bool not_decoded) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, threads, not_decoded, cancel);
  // The columns' room is taken before the reader's worker threads hold
  // memory of their own.
  auto store = std::make_unique<ColumnStore>(expected_rows(path));
  std::optional<msgdecode::Reader> reader;
  try {
    py::gil_scoped_release release;
    reader.emplace(path, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, path);
  }

  std::size_t rows = 0;
  std::vector<std::int64_t> skipped_lines;
  std::vector<msgdecode::Reason> skipped_reasons;
  std::vector<std::int64_t> skipped_after;
  std::optional<msgdecode::Error> failure;
  bool done = false;
  while (!done) {
    {
      py::gil_scoped_release release;
      const std::size_t chunk_end = rows + kChunkMessages;
      try {
        msgdecode::Result result;
        msgdecode::Message message;
        while (rows < chunk_end) {
          if (not_decoded) {
            if (!reader->next(&result)) {
              done = true;
              break;
            }
            if (result.kind != msgdecode::Result::Kind::kMessage) {
              skipped_lines.push_back(result.not_decoded.line);
              skipped_reasons.push_back(result.not_decoded.reason);
              skipped_after.push_back(static_cast<std::int64_t>(rows));
              continue;
            }
            message = result.message;
          } else if (!reader->next(&message)) {
            done = true;
            break;
          }
          if (rows == store->capacity()) store->grow();
          store->set(rows++, message);
        }
      } catch (const msgdecode::Error& error) {
        failure = error;
        done = true;
      }
    }
    check_signals();
  }
  reader.reset();
  py::tuple columns = ColumnStore::arrays(std::move(store), rows);

  py::object failure_object = py::none();
  if (failure) failure_object = error_object(*failure, path);
  py::object skipped = py::none();
  if (not_decoded) {
    py::list reasons;
    for (msgdecode::Reason reason : skipped_reasons) {
      reasons.append(msgdecode::reason_name(reason));
    }
    skipped = py::make_tuple(py::array(py::cast(skipped_lines)), reasons,
                             py::array(py::cast(skipped_after)));
  }
  return py::make_tuple(columns[0], columns[1], columns[2], columns[3],
                        failure_object, skipped);
}

// What the program does with the two names. Raises on a stop or a failure.
void decode(const std::string& listing, const std::string& table,
            std::optional<int> tabsize, int threads) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, threads, false, cancel);
  try {
    py::gil_scoped_release release;
    msgdecode::decode_file(listing, table, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, error.unit() == 2 ? table : listing);
  }
}

std::string explain_json(const std::string& listing, bool all,
                         std::optional<int> tabsize) {
  const CallCancel cancel;
  const msgdecode::Options options = make_options(tabsize, 1, false, cancel);
  try {
    py::gil_scoped_release release;
    return msgdecode::explain_json(listing, all, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, listing);
  }
}

// Writes all of `bytes` to `fd`; false with errno set on a failure. With a
// cancel hook (the descriptor then in non-blocking mode), a write that
// cannot go on waits in slices of 50 ms and throws msgdecode::Cancelled
// when the hook says stop: on a pipe whose reader takes nothing the table
// may then end inside a line, which a disk file, whose writes never wait,
// does not.
bool write_all(int fd, const char* bytes, std::size_t length,
               const std::function<bool()>* cancel = nullptr) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      const bool waits = errno == EAGAIN || errno == EWOULDBLOCK;
      if (errno != EINTR && !(waits && cancel != nullptr)) return false;
      if (cancel != nullptr) {
        if ((*cancel)()) throw msgdecode::Cancelled();
        if (waits) {
          pollfd ready{fd, POLLOUT, 0};
          ::poll(&ready, 1, 50);
        }
      }
      continue;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Puts a descriptor in non-blocking mode for its lifetime, so that a write
// that cannot go on comes back to ask the cancel hook.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Writes the table lines of the rows to the open descriptor `fd`, made by
// the library's TableWriter. `ints` holds the eight integer columns (date
// fields 1-7, header identifier), `values` the sixteen value columns,
// `header_missing` None or a bool column whose true rows get asterisks for
// their header identifier. Returns 0, or the errno of a
// failed write.
int write_table(int fd, const std::vector<py::array_t<std::int32_t>>& ints,
                const std::vector<py::array_t<float>>& values,
                const std::optional<py::array_t<bool>>& header_missing) {
  if (ints.size() != kIntColumns ||
      values.size() != msgdecode::kDecodedValues) {
    throw py::value_error("write_table needs 8 integer and 16 value columns");
  }
  const py::ssize_t rows = ints[0].size();
  std::array<const std::int32_t*, kIntColumns> int_data{};
  std::array<const float*, msgdecode::kDecodedValues> value_data{};
  for (int i = 0; i < kIntColumns; ++i) {
    if (ints[i].ndim() != 1 || ints[i].size() != rows) {
      throw py::value_error("the columns differ in length");
    }
    int_data[i] = ints[i].data();
  }
  for (int i = 0; i < msgdecode::kDecodedValues; ++i) {
    if (values[i].ndim() != 1 || values[i].size() != rows) {
      throw py::value_error("the columns differ in length");
    }
    value_data[i] = values[i].data();
  }
  const bool* missing = nullptr;
  if (header_missing) {
    if (header_missing->size() != rows) {
      throw py::value_error("the columns differ in length");
    }
    missing = header_missing->data();
  }

  const CallCancel cancel;
  const std::function<bool()> stop = cancel.hook();
  const NonBlocking non_blocking(fd);
  py::gil_scoped_release release;
  std::vector<char> block(kTableBlockBytes);
  msgdecode::TableWriter writer(block.data(), block.size());
  msgdecode::TableRow table_row;
  msgdecode::Message& message = table_row.message;
  for (py::ssize_t row = 0; row < rows; ++row) {
    for (int field = 0; field < msgdecode::kDateFields; ++field) {
      message.date[field] = int_data[field][row];
    }
    message.header_identifier = int_data[kHeaderColumn][row];
    table_row.header_missing = missing != nullptr && missing[row];
    for (int value = 0; value < msgdecode::kDecodedValues; ++value) {
      message.values[value] = value_data[value][row];
    }
    writer.add(table_row);
    if (writer.full()) {
      // A block of lines is a fraction of a millisecond of work.
      if (stop()) throw msgdecode::Cancelled();
      if (!write_all(fd, block.data(), writer.size(), &stop)) return errno;
      writer.clear();
    }
  }
  if (writer.size() > 0 &&
      !write_all(fd, block.data(), writer.size(), &stop)) {
    return errno;
  }
  return 0;
}

// The table of decode_counted, opened as the program opens its table:
// without cutting it (a missing one is created empty), written from its
// first byte and cut to the new lines once the first block is written, so
// that a listing with no message leaves an existing table untouched. Every
// failure is the program's Error for unit 2.
class CountedTable {
 public:
  CountedTable() = default;
  ~CountedTable() {
    if (fd_ >= 0) ::close(fd_);
  }
  CountedTable(const CountedTable&) = delete;
  CountedTable& operator=(const CountedTable&) = delete;

  std::optional<msgdecode::Error> open(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return failure(msgdecode::ErrorOperation::kOpen);
    return std::nullopt;
  }

  // Writes `length` bytes of table lines after those already written.
  std::optional<msgdecode::Error> write(const char* bytes, std::size_t length) {
    if (!write_all(fd_, bytes, length)) {
      return failure(msgdecode::ErrorOperation::kWrite);
    }
    written_ += length;
    if (!cut_) {
      cut_ = true;
      // The old content of an existing file is cut off at the first write;
      // a device or a pipe has none.
      struct stat status {};
      if (::fstat(fd_, &status) != 0) {
        return failure(msgdecode::ErrorOperation::kWrite);
      }
      if (S_ISREG(status.st_mode) &&
          static_cast<std::size_t>(status.st_size) > written_) {
        int result;
        do {
          result = ::ftruncate(fd_, static_cast<off_t>(written_));
        } while (result != 0 && errno == EINTR);
        if (result != 0) return failure(msgdecode::ErrorOperation::kWrite);
      }
    }
    return std::nullopt;
  }

  // Closes the table; a failure the system reports only then (a full disk
  // over NFS) is a failed write.
  std::optional<msgdecode::Error> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      return failure(msgdecode::ErrorOperation::kWrite);
    }
    return std::nullopt;
  }

 private:
  static msgdecode::Error failure(msgdecode::ErrorOperation operation) {
    return msgdecode::system_failure(errno, operation, 2);
  }

  int fd_ = -1;
  std::size_t written_ = 0;
  bool cut_ = false;
};

// Decodes a listing into `table` as msgdecode leaves a table on disk (every
// line decoded before the end or a stop, the program's rule for an existing
// table), reading on one thread with the header lines not decoded counted.
// Returns (lines written to the table, header lines not decoded, failure):
// failure None, or the exception of a stop or of a table that could not be
// opened or written (which ends the decoding). A listing that cannot be
// opened raises, and its table is neither opened nor created.
py::tuple decode_counted(const std::string& listing, const std::string& table,
                         std::optional<int> tabsize) {
  const CallCancel cancel;
  const msgdecode::Options options = make_options(tabsize, 1, true, cancel);
  std::optional<msgdecode::Reader> reader;
  CountedTable output;
  std::optional<msgdecode::Error> failure;
  try {
    py::gil_scoped_release release;
    reader.emplace(listing, options);
    failure = output.open(table);
  } catch (const msgdecode::Error& error) {
    raise_error(error, listing);
  }
  std::int64_t decoded = 0;
  std::int64_t written = 0;
  std::int64_t not_decoded = 0;
  bool table_failed = failure.has_value();
  std::vector<char> block(kTableBlockBytes);
  msgdecode::TableWriter writer(block.data(), block.size());
  msgdecode::TableRow row;
  // Writes the lines held in `block`; false after a failure.
  auto write_block = [&]() {
    if (writer.size() == 0) return true;
    failure = output.write(block.data(), writer.size());
    if (failure) {
      table_failed = true;
      return false;
    }
    written = decoded;
    writer.clear();
    return true;
  };
  bool done = table_failed;
  while (!done) {
    {
      py::gil_scoped_release release;
      msgdecode::Result result;
      try {
        for (std::size_t i = 0; i < kChunkMessages; ++i) {
          if (!reader->next(&result)) {
            done = true;
            break;
          }
          if (result.kind != msgdecode::Result::Kind::kMessage) {
            ++not_decoded;
            continue;
          }
          ++decoded;
          row.message = result.message;
          writer.add(row);
          if (writer.full() && !write_block()) {
            done = true;
            break;
          }
        }
      } catch (const msgdecode::Error& error) {
        failure = error;
        done = true;
      }
      // The lines before the end or a stop reach the table.
      if (done && !table_failed) {
        std::optional<msgdecode::Error> stop = std::move(failure);
        failure.reset();
        if (write_block()) failure = std::move(stop);
      }
    }
    check_signals();
  }
  {
    py::gil_scoped_release release;
    reader.reset();
    if (std::optional<msgdecode::Error> closing = output.close()) {
      if (!table_failed) {
        failure = std::move(closing);
        table_failed = true;
      }
    }
  }
  py::object failure_object = py::none();
  if (failure) {
    failure_object = error_object(*failure, table_failed ? table : listing);
  }
  return py::make_tuple(written, not_decoded, failure_object);
}

// Parses a decoded table with the library's TableReader. Returns (line,
// ints, values, time, header_missing, bad_line): the columns as
// read_listing gives them, `line` the table's line numbers, header_missing a
// bool column (asterisks), and bad_line 0, or the number of the first line
// that is not a table line (the other arrays are then empty).
py::tuple parse_table(const py::bytes& data) {
  std::string_view text;
  {
    char* buffer = nullptr;
    py::ssize_t length = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &buffer, &length) != 0) {
      throw py::error_already_set();
    }
    text = std::string_view(buffer, static_cast<std::size_t>(length));
  }
  msgdecode::TableReader reader(text);
  const std::size_t capacity = reader.rows_at_most();
  Columns columns(capacity);
  py::array_t<bool> header_missing(static_cast<py::ssize_t>(capacity));
  bool* missing = header_missing.mutable_data();
  std::size_t rows = 0;
  std::int64_t bad_line = 0;
  {
    py::gil_scoped_release release;
    try {
      msgdecode::TableRow row;
      while (reader.next(&row)) {
        columns.set(rows, row.message);
        missing[rows++] = row.header_missing;
      }
    } catch (const msgdecode::TableLineError& error) {
      bad_line = error.line();
    }
  }
  if (bad_line != 0) {
    Columns empty(0);
    return py::make_tuple(empty.line, empty.ints, empty.values, empty.time,
                          py::array_t<bool>(0), bad_line);
  }
  const py::slice first_rows(0, static_cast<py::ssize_t>(rows), 1);
  const py::tuple all_fields =
      py::make_tuple(py::slice(py::none(), py::none(), py::none()), first_rows);
  return py::make_tuple(columns.line[first_rows], columns.ints[all_fields],
                        columns.values[all_fields], columns.time[first_rows],
                        header_missing[first_rows], 0);
}

// Times of date fields 1 to 6 (int32 columns), as read_listing gives them.
py::array_t<std::int64_t> times(
    const std::vector<py::array_t<std::int32_t>>& fields) {
  if (fields.size() != 6) throw py::value_error("times needs six columns");
  const py::ssize_t rows = fields[0].size();
  std::array<const std::int32_t*, 6> data{};
  for (int i = 0; i < 6; ++i) {
    if (fields[i].ndim() != 1 || fields[i].size() != rows) {
      throw py::value_error("the columns differ in length");
    }
    data[i] = fields[i].data();
  }
  py::array_t<std::int64_t> result(rows);
  std::int64_t* out = result.mutable_data();
  py::gil_scoped_release release;
  for (py::ssize_t row = 0; row < rows; ++row) {
    std::int32_t date[6];
    for (int i = 0; i < 6; ++i) date[i] = data[i][row];
    out[row] = time_of(date);
  }
  return result;
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() =
      "The C++ library of msgdecode for the package msgdecode: use the "
      "functions of msgdecode, not these.";
  module.attr("TABLE_LINE_LENGTH") = msgdecode::kTableLineLength;
  // A cancelled call raises once its handler is gone (see CallCancel).
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const msgdecode::Cancelled&) {
      set_cancelled_error();
    }
  });
  module.def("cancel_all", &cancel_all);
  module.def("read_listing", &read_listing, py::arg("path"), py::arg("tabsize"),
             py::arg("threads"), py::arg("not_decoded"));
  module.def("decode", &decode, py::arg("listing"), py::arg("table"),
             py::arg("tabsize"), py::arg("threads"));
  module.def("explain_json", &explain_json, py::arg("listing"), py::arg("all"),
             py::arg("tabsize"));
  module.def("write_table", &write_table, py::arg("fd"), py::arg("ints"),
             py::arg("values"), py::arg("header_missing"));
  module.def("decode_counted", &decode_counted, py::arg("listing"),
             py::arg("table"), py::arg("tabsize"));
  module.def("parse_table", &parse_table, py::arg("data"));
  module.def("times", &times, py::arg("fields"));
}
