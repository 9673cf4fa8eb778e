// msgdecode._core: the library's reader, decoder, table formatter and explain
// report for the Python package msgdecode (python/msgdecode/__init__.py).
//
// Decoded columns are filled here, never through a Python object per row,
// with the GIL released while the library decodes. Every call is stopped
// through the library's cancel hook: by Ctrl-C on the main thread (the
// library's InterruptWatch notes it for the duration of the call and hands
// the signal on to Python's handler), raising KeyboardInterrupt, and by
// cancel_all() on any thread, raising msgdecode.Cancelled. Failures of the
// library reach Python through msgdecode._errors.from_library, which makes
// the exception (DecodeError or the OSError subclass of the system error
// number). The system is reached only through the library's public calls.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgdecode/msgdecode.h"

namespace py = pybind11;

#if defined(MSGDECODE_PYTHON_TEST_FAULTS)
// The test copy's hidden functions that make the library's platform calls
// fail (test_faults.cc).
void add_test_faults(py::module_& module);
#endif

namespace {

// Integer columns of a decoded frame, in this order: the seven date fields,
// then the header identifier.
constexpr int kIntColumns = msgdecode::kDateFields + 1;
constexpr int kHeaderColumn = msgdecode::kDateFields;

// Messages decoded between two looks at pending signals: some 3.5 MiB of
// results and a few milliseconds of decoding.
constexpr std::size_t kChunkMessages = 32768;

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

// The calls of cancel_all() so far.
std::atomic<std::uint64_t> g_cancel_rounds{0};

// What stops one call: cancel_all() from its start on, and on the main
// thread Ctrl-C, which the library's InterruptWatch notes for its duration
// (only when Python's own handler is there: an ignored or default SIGINT
// is left alone). Made with the GIL held, before the work.
// The C++ run-time's exception state of the calling thread, made now if it
// is not yet: loaded late, as the interpreter loads it, the run-time makes
// that state at a thread's first exception, and a refusal of its few bytes
// then (under an address-space limit) ends the process. Made at the start
// of a call, the state is there for the call's own failures.
void make_exception_state() {
  // Kept, not left to the compiler: the call is declared without effects.
  volatile int uncaught = std::uncaught_exceptions();
  static_cast<void>(uncaught);
}

class CallCancel {
 public:
  CallCancel() : round_(g_cancel_rounds.load()) {
    make_exception_state();
    py::module_ threading = py::module_::import("threading");
    const py::object main_ident = threading.attr("main_thread")().attr("ident");
    if (main_ident.equal(threading.attr("get_ident")())) watch_.emplace();
  }
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  // The library's cancel hook for the call, which it outlives.
  std::function<bool()> hook() const {
    const std::uint64_t round = round_;
    const msgdecode::InterruptWatch* watch =
        watch_ && watch_->watching() ? &*watch_ : nullptr;
    return [round, watch] {
      return g_cancel_rounds.load() != round ||
             (watch != nullptr && watch->interrupted());
    };
  }

 private:
  std::uint64_t round_;
  std::optional<msgdecode::InterruptWatch> watch_;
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
                                bool not_decoded, const CallCancel& cancel,
                                bool decompress = true) {
  if (tabsize && *tabsize < 0) {
    throw py::value_error("tabsize must be 0 or more");
  }
  if (threads < 0) throw py::value_error("threads must be 0 or more");
  msgdecode::Options options;
  options.tabsize = tabsize;
  options.threads = threads;
  options.not_decoded = not_decoded;
  options.decompress = decompress;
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
  if (!msgdecode::message_time_is_valid(date)) return kNotATime;
  const std::int32_t year = date[0], month = date[1], day = date[2];
  const std::int32_t hour = date[3], minute = date[4], second = date[5];
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 +
                               hour * 3600 + minute * 60 + second;
  return seconds * 1000000000;
}

// Bytes of one row of a read's columns.
constexpr std::size_t kRowBytes = 2 * sizeof(std::int64_t) +
                                  kIntColumns * sizeof(std::int32_t) +
                                  msgdecode::kDecodedValues * sizeof(float);

// The columns of a read, in one block of the library's ColumnMemory: for a
// capacity of C rows, `line` (int64), `time` (int64), the integer block
// (int32, 8 rows of C: date fields 1-7, header identifier) and the value
// block (float32, 16 rows of C). A page holds memory only once it is
// written, so a capacity above the rows read costs address space, not
// memory: the columns are filled in place and the frame is made over them
// without a copy. A full store doubles its block (which the C library
// grows in place of its pages where it can, by remapping them) and moves each column to
// its place at the new capacity, the last first, giving back the pages it
// left: address space stays within twice the rows and 64 MiB, memory
// within the rows and a page or two per column.
class ColumnStore {
 public:
  explicit ColumnStore(std::size_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity),
        memory_(capacity_ * kRowBytes),
        base_(memory_.data()) {}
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
    memory_.resize(new_capacity * kRowBytes);
    base_ = memory_.data();
    capacity_ = new_capacity;
    // Column i of width w starts at offset(i) * C; every column but the
    // first moves up, into room no column before it uses.
    for (std::size_t i = kColumns; i-- > 1;) {
      const std::size_t width = column_width(i);
      const std::size_t from = column_offset(i) * old_capacity;
      const std::size_t to = column_offset(i) * new_capacity;
      const std::size_t length = old_capacity * width;
      std::memmove(base_ + to, base_ + from, length);
      // The pages of the old place below the new one that nothing holds now.
      const std::size_t end = to < from + length ? to : from + length;
      memory_.discard(from, end - from);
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
  msgdecode::ColumnMemory memory_;
  char* base_;
};

// Rows to reserve for a listing: as many as a listing of that size can
// hold in practice (a block is five lines of some 80 columns; 64 bytes a
// block is assumed), but no more than 64 MiB of columns, from where the
// store doubles as it fills; a pipe or a device starts small.
std::size_t expected_rows(const std::string& path) {
  constexpr std::size_t kMostRows = (std::size_t{64} << 20) / kRowBytes;
  if (const std::optional<std::int64_t> size =
          msgdecode::disk_file_size(path)) {
    const std::size_t rows = static_cast<std::size_t>(*size) / 64 + 1024;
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
// A listing that cannot be opened raises at once. `decompress` false reads
// a compressed listing's bytes as text, as the program does.
py::tuple read_listing(const std::string& path, std::optional<int> tabsize,
                       int threads, bool not_decoded, bool decompress) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, threads, not_decoded, cancel, decompress);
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

// A Python binary file object as the library's SuppliedListing: its
// readinto (into the library's buffer, no copy) or its read, and, when its
// seekable() says so, its seek, counted from where it stood when the read
// began. The library calls these with the GIL released, one call at a
// time: each takes the GIL for its call, so that any thread may make it.
// A seekable object (a disk file, a BytesIO) is so read ahead on the
// threaded engine's own thread; any other (a pipe, a socket) stays on the
// calling thread, where Ctrl-C reaches a read that blocks. An exception
// the object raises is kept, to be raised in place of the library's stop
// that follows (a failed read or seek: EIO).
class PythonListing {
 public:
  explicit PythonListing(const py::object& file) {
    if (py::hasattr(file, "readinto")) {
      readinto_ = file.attr("readinto");
    } else {
      read_ = file.attr("read");
    }
    if (py::hasattr(file, "seekable") && py::hasattr(file, "seek") &&
        py::hasattr(file, "tell") && file.attr("seekable")().cast<bool>()) {
      seek_ = file.attr("seek");
      start_ = file.attr("tell")().cast<std::int64_t>();
    }
  }
  PythonListing(const PythonListing&) = delete;
  PythonListing& operator=(const PythonListing&) = delete;

  msgdecode::SuppliedListing functions() {
    msgdecode::SuppliedListing listing;
    listing.read = read;
    listing.seek = seek_ ? seek : nullptr;
    listing.context = this;
    listing.any_thread = static_cast<bool>(seek_);
    return listing;
  }

  // Raises the object's exception when it raised one (needs the GIL).
  void raise_kept() {
    if (!raised_) return;
    py::error_already_set raised = std::move(*raised_);
    raised_.reset();
    throw raised;
  }

  // Raises the object's exception when it made the library's `stop`: the
  // EIO of a read or seek of the listing. A stop before it (the engine's
  // thread may have read beyond a stop of the decoder) is the stop.
  void raise_kept_for(const msgdecode::Error& stop) {
    if (stop.is_system_failure() && stop.unit() == 1 &&
        stop.system_error() == EIO) {
      raise_kept();
    }
  }

 private:
  static std::int32_t read(void* context, void* buffer, std::int32_t count,
                           std::int32_t* got) {
    auto& self = *static_cast<PythonListing*>(context);
    py::gil_scoped_acquire gil;
    try {
      *got = self.read_python(buffer, count);
      return 0;
    } catch (py::error_already_set& raised) {
      self.raised_.emplace(std::move(raised));
    } catch (const py::cast_error&) {
      PyErr_SetString(PyExc_TypeError,
                      "the file object's readinto gave no number of bytes");
      self.raised_.emplace();
    } catch (const std::exception& failure) {
      PyErr_SetString(PyExc_RuntimeError, failure.what());
      self.raised_.emplace();
    }
    return EIO;
  }

  static std::int32_t seek(void* context, std::int64_t offset) {
    auto& self = *static_cast<PythonListing*>(context);
    py::gil_scoped_acquire gil;
    try {
      self.seek_(self.start_ + offset);
      return 0;
    } catch (py::error_already_set& raised) {
      self.raised_.emplace(std::move(raised));
    } catch (const std::exception& failure) {
      PyErr_SetString(PyExc_RuntimeError, failure.what());
      self.raised_.emplace();
    }
    return EIO;
  }

  // Up to `count` bytes of the object into `buffer`; their count.
  std::int32_t read_python(void* buffer, std::int32_t count) {
    if (readinto_) {
      py::memoryview view = py::memoryview::from_memory(buffer, count);
      const py::object given = readinto_(view);
      view.attr("release")();
      if (given.is_none()) {
        throw_value_error("readinto gave None (a non-blocking object with "
                          "no data)");
      }
      const auto n = given.cast<std::int64_t>();
      if (n < 0 || n > count) {
        throw_value_error("readinto gave a count outside the buffer");
      }
      return static_cast<std::int32_t>(n);
    }
    const py::object data = read_(count);
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError,
                   "read_listing needs a binary file object: its read gave "
                   "%.100s, not bytes",
                   Py_TYPE(data.ptr())->tp_name);
      throw py::error_already_set();
    }
    const py::ssize_t n = view.len;
    if (n <= count) std::memcpy(buffer, view.buf, static_cast<std::size_t>(n));
    PyBuffer_Release(&view);
    if (n > count) throw_value_error("read(n) gave more than n bytes");
    return static_cast<std::int32_t>(n);
  }

  [[noreturn]] static void throw_value_error(const char* text) {
    PyErr_SetString(PyExc_ValueError, text);
    throw py::error_already_set();
  }

  py::object readinto_;
  py::object read_;
  py::object seek_;
  std::int64_t start_ = 0;
  std::optional<py::error_already_set> raised_;
};

// A listing read in chunks of rows, from a path (bytes) or a binary file
// object, at most `nrows` rows (-1: all), each call of next() a call of the
// module with its own cancel (Ctrl-C, cancel_all). The library's cancel
// hook asks the cancel of the call in progress through `cancel_`.
class ChunkedListing {
 public:
  ChunkedListing(const py::object& source, std::optional<int> tabsize,
                 int threads, bool decompress, std::int64_t nrows)
      : cancel_(std::make_shared<std::function<bool()>>()), left_(nrows) {
    const CallCancel cancel;
    const CallHook call(*this, cancel);
    msgdecode::Options options =
        make_options(tabsize, threads, false, cancel, decompress);
    const std::shared_ptr<std::function<bool()>> slot = cancel_;
    options.cancel = [slot] { return *slot && (*slot)(); };
    if (py::isinstance<py::bytes>(source)) {
      path_ = source.cast<std::string>();
      expected_ = expected_rows(path_);
    } else {
      file_.emplace(source);
      expected_ = std::size_t{1} << 16;
    }
    if (left_ == 0) {
      over_ = true;
      // The listing is opened all the same: one that cannot be raises.
    }
    try {
      py::gil_scoped_release release;
      if (file_) {
        reader_.emplace(file_->functions(), options);
      } else {
        reader_.emplace(path_, options);
      }
    } catch (const msgdecode::Error& error) {
      if (file_) file_->raise_kept();
      raise_error(error, path_);
    }
    if (over_) end_reader();
  }
  ~ChunkedListing() { end_reader(); }
  ChunkedListing(const ChunkedListing&) = delete;
  ChunkedListing& operator=(const ChunkedListing&) = delete;

  // The next rows, at most `rows` (0: all that are left, in columns sized
  // for the whole listing): (line, ints, values, time, failure, over) as
  // read_listing gives them, over true once the listing has ended, stopped
  // or given its nrows; failure the stop's exception after those rows. An
  // exception of the file object is raised, the rows before it dropped.
  py::tuple next(std::size_t rows) {
    if (busy_) {
      throw py::value_error("the listing is being read by another thread");
    }
    std::size_t capacity = rows != 0 ? rows : expected_;
    if (left_ >= 0 && static_cast<std::uint64_t>(left_) < capacity) {
      capacity = static_cast<std::size_t>(left_);
    }
    std::size_t limit = rows != 0 ? rows : SIZE_MAX;
    if (left_ >= 0 && static_cast<std::uint64_t>(left_) < limit) {
      limit = static_cast<std::size_t>(left_);
    }
    auto store = std::make_unique<ColumnStore>(capacity);
    std::size_t count = 0;
    std::optional<msgdecode::Error> failure;
    if (!over_) {
      const CallCancel cancel;
      const CallHook call(*this, cancel);
      bool done = false;
      while (!done) {
        {
          py::gil_scoped_release release;
          const std::size_t end =
              limit - count > kChunkMessages ? count + kChunkMessages : limit;
          try {
            msgdecode::Message message;
            while (count < end) {
              if (!reader_->next(&message)) {
                over_ = true;
                break;
              }
              if (count == store->capacity()) store->grow();
              store->set(count++, message);
            }
          } catch (const msgdecode::Error& error) {
            failure = error;
            over_ = true;
          }
          done = over_ || count == limit;
        }
        check_signals();
      }
      if (left_ >= 0) {
        left_ -= static_cast<std::int64_t>(count);
        if (left_ == 0) over_ = true;
      }
      if (over_) end_reader();
      if (failure && file_) file_->raise_kept_for(*failure);
    }
    py::tuple columns = ColumnStore::arrays(std::move(store), count);
    py::object failure_object = py::none();
    if (failure) failure_object = error_object(*failure, path_);
    return py::make_tuple(columns[0], columns[1], columns[2], columns[3],
                          failure_object, over_);
  }

  // Ends the reading: the listing closed (a file object is left open), no
  // more rows.
  void close() {
    if (busy_) {
      throw py::value_error("the listing is being read by another thread");
    }
    over_ = true;
    end_reader();
  }

  bool over() const { return over_; }

 private:
  // The reader gone. A file object's may be read on the engine's thread,
  // whose read takes the GIL: the GIL is released while that thread stops.
  void end_reader() {
    if (!reader_) return;
    if (!file_) {
      reader_.reset();
      return;
    }
    py::gil_scoped_release release;
    reader_.reset();
  }

  // The cancel of the call in progress, for the library's hook while it
  // lasts; the reader is the call's meanwhile.
  class CallHook {
   public:
    CallHook(ChunkedListing& listing, const CallCancel& cancel)
        : listing_(listing) {
      *listing_.cancel_ = cancel.hook();
      listing_.busy_ = true;
    }
    ~CallHook() {
      *listing_.cancel_ = nullptr;
      listing_.busy_ = false;
    }
    CallHook(const CallHook&) = delete;
    CallHook& operator=(const CallHook&) = delete;

   private:
    ChunkedListing& listing_;
  };

  std::shared_ptr<std::function<bool()>> cancel_;
  std::string path_;
  // Goes after the reader, which reads through it.
  std::optional<PythonListing> file_;
  std::optional<msgdecode::Reader> reader_;
  std::size_t expected_ = 0;
  std::int64_t left_;
  bool over_ = false;
  bool busy_ = false;
};

// What the program does with the two names. Raises on a stop or a failure.
void decode(const std::string& listing, const std::string& table,
            std::optional<int> tabsize, int threads, bool decompress) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, threads, false, cancel, decompress);
  try {
    py::gil_scoped_release release;
    msgdecode::decode_file(listing, table, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, error.unit() == 2 ? table : listing);
  }
}

std::string explain_json(const std::string& listing, bool all,
                         std::optional<int> tabsize, bool decompress) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, 1, false, cancel, decompress);
  try {
    py::gil_scoped_release release;
    return msgdecode::explain_json(listing, all, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, listing);
  }
}

// The rows of explain_frame: one per record of msgdecode-explain's report
// that is about a line (a header line not decoded, a decoded message, the
// stop), each with the report's fields, filled without the GIL. A field a
// record lacks holds 0 and its bit is clear in `fields`.
class ExplainRows {
 public:
  // Row kinds, the codes of the frame's `type`, as the report names them.
  enum Kind : std::int8_t { kNotDecodedRow, kDecodedRow, kStopRow };
  static constexpr const char* kKindNames[] = {"not_decoded", "decoded",
                                               "stop"};

  // The fields a row may lack, one bit each.
  enum Field : std::uint16_t {
    kAtLine = 1 << 0,
    kColumns = 1 << 1,  // first_column, last_column
    kFound = 1 << 2,
    kBlock = 1 << 3,
    kBlockLine = 1 << 4,
    kBlockLines = 1 << 5,
    kDecoded = 1 << 6,  // last_line, header_identifier, the date
    kText = 1 << 7,
  };

  // The fields of `record`, as ReportWriter::not_decoded writes them.
  void add(const msgdecode::NotDecoded& record) {
    std::uint16_t fields = kText;
    std::int64_t at_line = 0, block = 0;
    std::int32_t block_line = 0, block_lines = 0;
    switch (record.reason) {
      case msgdecode::Reason::kLeadIn:
      case msgdecode::Reason::kYear:
        fields |= kAtLine | kColumns | kFound;
        at_line = record.at_line;
        found_.append(record.found);
        break;
      case msgdecode::Reason::kEndOfListing:
        fields |= kAtLine | kBlockLines;
        at_line = record.at_line;
        block_lines = record.block_lines;
        break;
      case msgdecode::Reason::kConsumed:
        fields |= kBlock | kBlockLine;
        block = record.at_line;
        block_line = record.block_lines;
        break;
      case msgdecode::Reason::kIdentifier:
        fields |= kBlock;
        block = record.at_line;
        break;
      case msgdecode::Reason::kStop:
        fields |= kAtLine;
        at_line = record.at_line;
        break;
    }
    const bool columns = (fields & kColumns) != 0;
    push(kNotDecodedRow, record.line, fields,
         static_cast<std::int8_t>(record.reason));
    at_line_.push_back(at_line);
    first_column_.push_back(columns ? record.first_column : 0);
    last_column_.push_back(columns ? record.last_column : 0);
    block_.push_back(block);
    block_line_.push_back(block_line);
    block_lines_.push_back(block_lines);
    push_no_message();
    msgdecode::append_report_text(record, &text_);
    end_strings();
  }

  void add(const msgdecode::Message& message) {
    push(kDecodedRow, message.line, kDecoded, -1);
    at_line_.push_back(0);
    first_column_.push_back(0);
    last_column_.push_back(0);
    block_.push_back(0);
    block_line_.push_back(0);
    block_lines_.push_back(0);
    last_line_.push_back(message.last_line);
    header_identifier_.push_back(message.header_identifier);
    for (int field = 0; field < msgdecode::kDateFields; ++field) {
      date_[field].push_back(message.date[field]);
    }
    end_strings();
  }

  void add(const msgdecode::Stop& stop) {
    push(kStopRow, stop.line, kColumns | kText, -1);
    at_line_.push_back(0);
    first_column_.push_back(stop.first_column);
    last_column_.push_back(stop.last_column);
    block_.push_back(0);
    block_line_.push_back(0);
    block_lines_.push_back(0);
    push_no_message();
    msgdecode::append_report_text(stop, &text_);
    end_strings();
  }

  // The columns by name: numpy arrays over the rows' own memory (`reason`
  // -1 where a row has none, `date` a list of the seven fields), `found`
  // and `text` object arrays of str (pandas.NA where a row has none); and
  // by name the masks of the integer columns some rows lack (true there).
  // Needs the GIL; the rows are given away.
  py::tuple columns() {
    py::dict masks;
    const std::pair<const char*, std::uint16_t> nullable[] = {
        {"at_line", kAtLine},         {"first_column", kColumns},
        {"last_column", kColumns},    {"block", kBlock},
        {"block_line", kBlockLine},   {"block_lines", kBlockLines},
        {"last_line", kDecoded},      {"header_identifier", kDecoded},
    };
    for (const auto& [name, field] : nullable) {
      masks[name] = mask_of(field);
    }
    py::object na = py::module_::import("pandas").attr("NA");
    py::dict columns;
    columns["found"] = strings(found_, found_ends_, kFound, na);
    columns["text"] = strings(text_, text_ends_, kText, na);
    columns["type"] = array_of(std::move(type_));
    columns["line"] = array_of(std::move(line_));
    columns["reason"] = array_of(std::move(reason_));
    columns["at_line"] = array_of(std::move(at_line_));
    columns["first_column"] = array_of(std::move(first_column_));
    columns["last_column"] = array_of(std::move(last_column_));
    columns["block"] = array_of(std::move(block_));
    columns["block_line"] = array_of(std::move(block_line_));
    columns["block_lines"] = array_of(std::move(block_lines_));
    columns["last_line"] = array_of(std::move(last_line_));
    columns["header_identifier"] = array_of(std::move(header_identifier_));
    py::list date;
    for (std::vector<std::int32_t>& field : date_) {
      date.append(array_of(std::move(field)));
    }
    columns["date"] = date;
    return py::make_tuple(columns, masks);
  }

 private:
  void push(Kind kind, std::int64_t line, std::uint16_t fields,
            std::int8_t reason) {
    type_.push_back(kind);
    line_.push_back(line);
    fields_.push_back(fields);
    reason_.push_back(reason);
  }
  void push_no_message() {
    last_line_.push_back(0);
    header_identifier_.push_back(0);
    for (std::vector<std::int32_t>& field : date_) field.push_back(0);
  }
  // The ends of the row's found and text in their byte strings.
  void end_strings() {
    found_ends_.push_back(found_.size());
    text_ends_.push_back(text_.size());
  }

  // A numpy array over the vector's memory, which it keeps.
  template <typename T>
  static py::array_t<T> array_of(std::vector<T>&& values) {
    auto held = std::make_unique<std::vector<T>>(std::move(values));
    std::vector<T>* raw = held.get();
    py::capsule owner(held.get(), [](void* pointer) {
      delete static_cast<std::vector<T>*>(pointer);
    });
    held.release();
    return py::array_t<T>({static_cast<py::ssize_t>(raw->size())},
                          {static_cast<py::ssize_t>(sizeof(T))}, raw->data(),
                          owner);
  }

  // True where a row lacks `field`.
  py::array_t<bool> mask_of(std::uint16_t field) const {
    py::array_t<bool> mask(static_cast<py::ssize_t>(fields_.size()));
    bool* out = mask.mutable_data();
    for (std::size_t row = 0; row < fields_.size(); ++row) {
      out[row] = (fields_[row] & field) == 0;
    }
    return mask;
  }

  // Each row's bytes as a str (each byte one character, as the report's
  // \u00HH gives it), `missing` where a row lacks `field`.
  py::array strings(const std::string& bytes,
                    const std::vector<std::size_t>& ends, std::uint16_t field,
                    const py::object& missing) const {
    py::array column = py::module_::import("numpy").attr("empty")(
        static_cast<py::ssize_t>(ends.size()), py::arg("dtype") = "object");
    auto** cells = static_cast<PyObject**>(column.mutable_data());
    std::size_t start = 0;
    for (std::size_t row = 0; row < ends.size(); ++row) {
      PyObject* cell;
      if ((fields_[row] & field) != 0) {
        cell = PyUnicode_DecodeLatin1(bytes.data() + start,
                                      static_cast<py::ssize_t>(ends[row] - start),
                                      nullptr);
        if (cell == nullptr) throw py::error_already_set();
      } else {
        cell = missing.ptr();
        Py_INCREF(cell);
      }
      PyObject* old = cells[row];
      cells[row] = cell;
      Py_XDECREF(old);
      start = ends[row];
    }
    return column;
  }

  std::vector<std::int8_t> type_;
  std::vector<std::int64_t> line_;
  std::vector<std::uint16_t> fields_;
  std::vector<std::int8_t> reason_;  // -1 for a row with no reason
  std::vector<std::int64_t> at_line_;
  std::vector<std::int32_t> first_column_;
  std::vector<std::int32_t> last_column_;
  std::vector<std::int64_t> block_;
  std::vector<std::int32_t> block_line_;
  std::vector<std::int32_t> block_lines_;
  std::vector<std::int64_t> last_line_;
  std::vector<std::int32_t> header_identifier_;
  std::vector<std::int32_t> date_[msgdecode::kDateFields];
  std::string found_;
  std::vector<std::size_t> found_ends_;
  std::string text_;
  std::vector<std::size_t> text_ends_;
};

// The report of msgdecode-explain --json (--all when `all`) as columns:
// returns (columns, masks, types, reasons, summary, stop, compressed), the
// columns and masks of ExplainRows::columns, the names of the codes of
// `type` and `reason`, summary (lines read, messages decoded, the counts by
// reason, exit status), stop None or (line, first column, last column, end
// of listing, message bytes, diagnostic bytes, text), compressed None or
// (kind, text). Raises what explain_json raises: a listing that cannot be
// read, a reading that fails or is cancelled.
py::tuple explain_frame(const std::string& path, bool all,
                        std::optional<int> tabsize, bool decompress) {
  const CallCancel cancel;
  const msgdecode::Options options =
      make_options(tabsize, 1, true, cancel, decompress);
  std::optional<msgdecode::Reader> reader;
  try {
    py::gil_scoped_release release;
    reader.emplace(path, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, path);
  }
  ExplainRows rows;
  std::optional<msgdecode::Error> failure;
  msgdecode::Explanation explanation;
  bool done = false;
  while (!done) {
    {
      py::gil_scoped_release release;
      try {
        msgdecode::Result result;
        for (std::size_t i = 0; i < kChunkMessages; ++i) {
          if (!reader->next(&result)) {
            done = true;
            break;
          }
          if (result.kind == msgdecode::Result::Kind::kNotDecoded) {
            rows.add(result.not_decoded);
          } else if (all) {
            rows.add(result.message);
          }
        }
      } catch (const msgdecode::Error& error) {
        failure = error;
        done = true;
      }
      if (done) {
        explanation = reader->explanation();
        if (explanation.stop) rows.add(*explanation.stop);
        reader.reset();
      }
    }
    check_signals();
  }
  // A failure that is no stop of msgdecode is not in the report.
  if (failure && !explanation.stop) raise_error(*failure, path);

  py::list types;
  for (const char* name : ExplainRows::kKindNames) types.append(name);
  py::list reasons;
  py::list counts;
  for (int i = 0; i < msgdecode::kNotDecodedReasons; ++i) {
    reasons.append(
        msgdecode::reason_name(static_cast<msgdecode::Reason>(i)));
    counts.append(explanation.summary.not_decoded[i]);
  }
  const msgdecode::Summary& summary = explanation.summary;
  py::tuple summary_fields =
      py::make_tuple(summary.lines_read, summary.messages_decoded, counts,
                     summary.exit_status);
  py::object stop = py::none();
  if (explanation.stop) {
    const msgdecode::Stop& said = *explanation.stop;
    std::string text;
    msgdecode::append_report_text(said, &text);
    stop = py::make_tuple(said.line, said.first_column, said.last_column,
                          said.end_of_listing, py::bytes(said.message),
                          py::bytes(said.diagnostic), py::str(text));
  }
  py::object compressed = py::none();
  if (!explanation.compressed.empty()) {
    compressed = py::make_tuple(explanation.compressed,
                                explanation.compressed_text);
  }
  py::tuple columns = rows.columns();
  return py::make_tuple(columns[0], columns[1], types, reasons,
                        summary_fields, stop, compressed);
}

// Writes the table lines of the rows to the file `path` through the
// library's TableFile, which replaces what the file held (an empty frame
// leaves an empty file). `ints` holds the eight integer columns (date
// fields 1-7, header identifier), `values` the sixteen value columns,
// `header_missing` None or a bool column whose true rows get asterisks for
// their header identifier. Raises the failure's exception (see
// msgdecode._errors); on a pipe whose reader takes nothing a stop may leave
// part of a line there, which a disk file, whose writes never wait, does
// not.
void write_table(const std::string& path,
                 const std::vector<py::array_t<std::int32_t>>& ints,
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
  msgdecode::Options options;
  options.cancel = cancel.hook();
  try {
    py::gil_scoped_release release;
    msgdecode::TableFile table(path, msgdecode::TableFile::Start::kReplace,
                               options);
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
      table.add(table_row);
    }
    table.close();
  } catch (const msgdecode::Error& error) {
    raise_error(error, path);
  }
}

// The lines decoded so far into the table of decode_counted, through the
// library's TableFile by the program's rule: an existing table is written
// from its first byte and cut after the first block, and one given no line
// is left untouched. Every failure is kept, not raised.
class CountedTable {
 public:
  // Opens the table; false with *failure when it cannot be.
  bool open(const std::string& path, const msgdecode::Options& options,
            std::optional<msgdecode::Error>* failure) {
    try {
      file_.emplace(path, msgdecode::TableFile::Start::kKeepUntilWritten,
                    options);
      return true;
    } catch (const msgdecode::Error& error) {
      *failure = error;
      return false;
    }
  }
  // Adds a line (writing a full block first); false with *failure.
  bool add(const msgdecode::TableRow& row,
           std::optional<msgdecode::Error>* failure) {
    return kept([&] { file_->add(row); }, failure);
  }
  bool flush(std::optional<msgdecode::Error>* failure) {
    return kept([&] { file_->flush(); }, failure);
  }
  bool close(std::optional<msgdecode::Error>* failure) {
    return kept([&] { file_->close(); }, failure);
  }
  // Lines of the blocks written.
  std::int64_t written() const { return file_ ? file_->lines_written() : 0; }

 private:
  template <typename Step>
  static bool kept(Step step, std::optional<msgdecode::Error>* failure) {
    try {
      step();
      return true;
    } catch (const msgdecode::Error& error) {
      *failure = error;
      return false;
    }
  }

  std::optional<msgdecode::TableFile> file_;
};

// Decodes up to kChunkMessages of `reader`'s results into `output`,
// counting the header lines not decoded; true when the decoding is over:
// at the end, after a stop of the reader (*failure) or a failed write of
// the table (*failure, *table_failed). Needs no GIL.
bool decode_chunk(msgdecode::Reader* reader, CountedTable* output,
                  std::int64_t* not_decoded,
                  std::optional<msgdecode::Error>* failure,
                  bool* table_failed) {
  msgdecode::Result result;
  msgdecode::TableRow row;
  try {
    for (std::size_t i = 0; i < kChunkMessages; ++i) {
      if (!reader->next(&result)) return true;
      if (result.kind != msgdecode::Result::Kind::kMessage) {
        ++*not_decoded;
        continue;
      }
      row.message = result.message;
      if (!output->add(row, failure)) {
        *table_failed = true;
        return true;
      }
    }
  } catch (const msgdecode::Error& error) {
    *failure = error;
    return true;
  }
  return false;
}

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
  bool table_failed = false;
  try {
    py::gil_scoped_release release;
    reader.emplace(listing, options);
    table_failed = !output.open(table, options, &failure);
  } catch (const msgdecode::Error& error) {
    raise_error(error, listing);
  }
  std::int64_t not_decoded = 0;
  bool done = table_failed;
  while (!done) {
    {
      py::gil_scoped_release release;
      done = decode_chunk(&*reader, &output, &not_decoded, &failure,
                          &table_failed);
      // The lines before the end or a stop reach the table.
      if (done && !table_failed) {
        std::optional<msgdecode::Error> stop = std::move(failure);
        failure.reset();
        if (output.flush(&failure)) {
          failure = std::move(stop);
        } else {
          table_failed = true;
        }
      }
    }
    check_signals();
  }
  const std::int64_t written = output.written();
  {
    py::gil_scoped_release release;
    reader.reset();
    std::optional<msgdecode::Error> closing;
    if (!table_failed && !output.close(&closing)) {
      failure = std::move(closing);
      table_failed = true;
    }
  }
  py::object failure_object = py::none();
  if (failure) {
    failure_object = error_object(*failure, table_failed ? table : listing);
  }
  return py::make_tuple(written, not_decoded, failure_object);
}

// Reads a decoded table with the library's TableFileReader. Returns (line,
// ints, values, time, header_missing, bad_line): the columns as
// read_listing gives them, `line` the table's line numbers, header_missing a
// bool column (asterisks), and bad_line 0, or the number of the first line
// that is not a table line (the other arrays are then empty). A file that
// cannot be read raises the failure's exception.
py::tuple read_table(const std::string& path) {
  const CallCancel cancel;
  msgdecode::Options options;
  options.cancel = cancel.hook();
  std::optional<msgdecode::TableFileReader> reader;
  try {
    py::gil_scoped_release release;
    reader.emplace(path, options);
  } catch (const msgdecode::Error& error) {
    raise_error(error, path);
  }
  const std::size_t capacity = reader->rows_at_most();
  Columns columns(capacity);
  py::array_t<bool> header_missing(static_cast<py::ssize_t>(capacity));
  bool* missing = header_missing.mutable_data();
  std::size_t rows = 0;
  std::int64_t bad_line = 0;
  {
    py::gil_scoped_release release;
    try {
      msgdecode::TableRow row;
      while (reader->next(&row)) {
        columns.set(rows, row.message);
        missing[rows++] = row.header_missing;
      }
    } catch (const msgdecode::TableLineError& error) {
      bad_line = error.line();
    }
    reader.reset();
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
             py::arg("threads"), py::arg("not_decoded"),
             py::arg("decompress"));
  py::class_<ChunkedListing>(module, "ChunkedListing")
      .def(py::init<const py::object&, std::optional<int>, int, bool,
                    std::int64_t>(),
           py::arg("source"), py::arg("tabsize"), py::arg("threads"),
           py::arg("decompress"), py::arg("nrows"))
      .def("next", &ChunkedListing::next, py::arg("rows"))
      .def("close", &ChunkedListing::close)
      .def_property_readonly("over", &ChunkedListing::over);
  module.def("decode", &decode, py::arg("listing"), py::arg("table"),
             py::arg("tabsize"), py::arg("threads"), py::arg("decompress"));
  module.def("explain_json", &explain_json, py::arg("listing"), py::arg("all"),
             py::arg("tabsize"), py::arg("decompress"));
  module.def("explain_frame", &explain_frame, py::arg("path"), py::arg("all"),
             py::arg("tabsize"), py::arg("decompress"));
  module.def("write_table", &write_table, py::arg("path"), py::arg("ints"),
             py::arg("values"), py::arg("header_missing"));
  module.def("decode_counted", &decode_counted, py::arg("listing"),
             py::arg("table"), py::arg("tabsize"));
  module.def("read_table", &read_table, py::arg("path"));
  module.def("times", &times, py::arg("fields"));
#if defined(MSGDECODE_PYTHON_TEST_FAULTS)
  add_test_faults(module);
#endif
}
