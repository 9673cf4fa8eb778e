// msgdecode as a library: the decoder of msgdecode and the account of
// msgdecode-explain, for programs that go on to analyse the decoded values.
//
// One header, namespace msgdecode. A listing is read result by result: each
// decoded message exactly as msgdecode decodes it (single precision, before
// the table's rounding), and on request each header line that gave no
// message, with the reason msgdecode-explain reports. decode_file writes the
// same table as the program; format_table_line gives one table line,
// TableWriter a table's lines and TableReader reads them back; a failure of
// a file or of the decoder is one exception type, Error, and a line that is
// no table line is TableLineError.
//
//   #include <msgdecode/msgdecode.h>
//
//   msgdecode::Reader reader("listing.txt");
//   msgdecode::Message message;
//   while (reader.next(&message)) {
//     std::printf("%lld %d %.3f\n", static_cast<long long>(message.line),
//                 message.header_identifier, message.values[2]);
//   }
//
// Readers share nothing: any number may be used at once, each on one thread
// at a time. Nothing here writes to the standard error stream, and reading a
// listing never creates a file. A call can be stopped from outside through
// Options::cancel (it then throws Cancelled).
//
// File names are opened exactly as given: " listing.txt" names a file whose
// name begins with a blank (msgdecode's command line drops blanks around its
// names; the library does not). An empty name fails as msgdecode's missing
// argument does ("Bad file specification"), and a name that holds a NUL
// character is refused with std::invalid_argument.
#ifndef MSGDECODE_MSGDECODE_H_
#define MSGDECODE_MSGDECODE_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace msgdecode {

// Date fields of a message: the year, then six two-digit fields.
inline constexpr int kDateFields = 7;
// Decoded values of a message, one per sensor word.
inline constexpr int kDecodedValues = 16;
// Characters of one line of the decoded table, without its CR LF.
inline constexpr int kTableLineLength = 186;

// How a listing is read.
//   Options options;
//   options.tabsize = 4;          // tabs every 4 columns, whatever TABSIZE
//   options.not_decoded = true;   // also the header lines with no message
struct Options {
  // Tab width of the listing's lines (0 keeps tabs as ordinary characters);
  // unset: the program's rule (TABSIZE when it is a non-empty string of
  // digits, otherwise 8). A negative width is refused (std::invalid_argument).
  std::optional<int> tabsize;
  // Threads decoding a large listing (a disk file, a pipe, a compressed
  // one, a SuppliedListing marked any_thread; as msgdecode decodes it, with
  // the same results): 0 the default (msgdecode's rule: MSGDECODE_THREADS,
  // otherwise the usable processors, at most 8), n that many (at most 64),
  // 1 one thread. A negative count is refused (std::invalid_argument).
  int threads = 0;
  // Also yield the header lines that gave no decoded message (read on one
  // thread whatever `threads` says, as msgdecode-explain reads).
  bool not_decoded = false;
  // A listing read by a Reader, read_listing, decode_file or explain_json
  // whose first bytes are the magic of gzip, xz, zstd or bzip2 is read as the text it
  // decompresses to, whatever its name: on one thread, every block whose
  // four lines come to at most 1 MiB exactly as that text reads from disk,
  // a longer one stopping with "Illegal seek" as on a pipe. Any other
  // listing is read as msgdecode reads it. false reads every listing as
  // msgdecode does: a compressed one as the text its bytes are. A build
  // for Windows reads gzip alone; an xz, zstd or bzip2 listing there is a
  // system failure at the OPEN, "This build cannot read xz data." (code 50).
  // Damaged data stops the reading (Error::is_damaged_data).
  bool decompress = true;
  // Stops a call that reads the listing (a Reader's constructor and next,
  // read_listing, decode_file, explain_json) when it returns true: asked on
  // the calling thread before each read of the listing's bytes (a few
  // milliseconds of work apart; some calls also ask before each message),
  // and every 50 ms while a read waits for a
  // pipe, a FIFO or a device, or for the other end of a named pipe to
  // open. The call then throws Cancelled, its threads stopped and its files
  // closed (decode_file's table holding the whole lines decoded before).
  // It must be cheap and may be called from the library's own calls on any
  // thread the caller uses; an atomic flag another thread sets is enough:
  //   std::atomic<bool> stop{false};
  //   options.cancel = [&stop] { return stop.load(); };
  // Empty: nothing is asked and nothing is cancelled.
  std::function<bool()> cancel;
};

// A decoded message: what msgdecode writes as one table line, before the
// table's rounding. The first block of examples/listing.txt gives
//   line 4, last_line 8, date {2020, 4, 30, 12, 34, 56, 1},
//   header_identifier 123456, values[0] 415.3f (sensor word 12345),
//   values[1] 40.0f, values[2] -417.1f (sensor word 45131).
struct Message {
  std::int64_t line = 0;                // the header line, counted from 1
  std::int64_t last_line = 0;           // the block's third continuation line
  std::int32_t date[kDateFields] = {};  // date field 1 is the year
  std::int32_t header_identifier = 0;
  float values[kDecodedValues] = {};  // decoded values 1 to 16
};

// Why a header line (the header tag in columns 1 to 6) gave no message, as
// msgdecode-explain reports it.
enum class Reason : std::uint8_t {
  kLeadIn,        // "lead_in": a line of its block lacks six blanks in 1-6
  kYear,          // "year": its date line's year does not begin with 20
  kEndOfListing,  // "end": the listing ends before the block's fifth line
  kConsumed,      // "consumed": an earlier block took it as a line 2 to 5
  kIdentifier,    // "identifier": an earlier header line read its
                  // identifier from this line
  kStop,          // "stop": msgdecode stops inside its block
};

// The word msgdecode-explain's JSON report gives for a reason:
//   reason_name(Reason::kYear) -> "year", Reason::kEndOfListing -> "end".
const char* reason_name(Reason reason);

// A header line that gave no message: the fields of msgdecode-explain's
// JSON record. "line 20: not decoded: the year in line 21 does not begin
// with 20 (columns 7-8 hold "19")" is
//   line 20, kYear, at_line 21, first_column 7, last_column 8, found "19".
struct NotDecoded {
  std::int64_t line = 0;
  Reason reason = Reason::kLeadIn;
  // The line that decided: the line that failed its check (kLeadIn, kYear),
  // the listing's last line (kEndOfListing), the header line of the block
  // that took this line (kConsumed, kIdentifier), the line where msgdecode
  // stops (kStop).
  std::int64_t at_line = 0;
  // kLeadIn: the first of columns 1-6 that is not a blank; kYear: 7 and 8;
  // 0 for the other reasons.
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  std::string found;  // the listing's bytes in those columns
  // kEndOfListing: how many of the block's five lines the listing holds;
  // kConsumed: which line of the block this line became (2 to 5); else 0.
  std::int32_t block_lines = 0;
};

// One result of a read, in listing order.
struct Result {
  enum class Kind : std::uint8_t { kMessage, kNotDecoded };
  Kind kind = Kind::kMessage;
  Message message;         // kind kMessage
  NotDecoded not_decoded;  // kind kNotDecoded
};

// The reasons there are: a Reason is 0 to kNotDecodedReasons - 1.
inline constexpr int kNotDecodedReasons = 6;

// The words msgdecode-explain's report gives for `record`, appended to
// *text: the text report's line after "line N: not decoded: ", the JSON
// record's "text". A listing byte in them that is not printable ASCII is
// written \xHH, a quote or a backslash with a backslash in front, so the
// words are printable ASCII; *text grows only when it has no room left.
//   line 20 of examples/listing.txt -> "the year in line 21 does not begin
//   with 20 (columns 7-8 hold \"19\")"; kConsumed, line 31, at_line 30,
//   block_lines 2 -> "consumed as line 2 of the block at line 30"
void append_report_text(const NotDecoded& record, std::string* text);

// Where msgdecode stops with a diagnostic, as msgdecode-explain's report
// gives it (its "stop" record, after the records of the block it stops
// in). examples/listing.txt with "01463 ABC" and a block's four lines
// after its last line gives line 78, columns 7-9, "Illegal character in
// numeric input".
struct Stop {
  std::int64_t line = 0;  // 0 when no line is concerned
  // Columns of the field or item that failed; 0 when none.
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  bool end_of_listing = false;  // the listing ended where more was needed
  std::string message;          // "Illegal character in numeric input"
  std::string diagnostic;       // every byte msgdecode writes for it
};

// The words of the report for `record`, appended to *text:
//   "line 78, columns 7-9: msgdecode stops here: Illegal character in
//   numeric input"; line 0 -> "msgdecode stops: ..."
void append_report_text(const Stop& record, std::string* text);

// The summary of msgdecode-explain's report (its "summary" record).
struct Summary {
  // The last line msgdecode reads: the listing's last unless it stops.
  std::int64_t lines_read = 0;
  std::int64_t messages_decoded = 0;
  std::int64_t not_decoded[kNotDecodedReasons] = {};  // by Reason
  int exit_status = 0;  // what msgdecode's process would end with: 0, 255
};

// What msgdecode-explain's report says of a listing besides its records of
// lines, for the results a Reader with Options::not_decoded has given
// (Reader::explanation); with the results themselves, the whole report of
// explain_json. examples/listing.txt read to its end gives no compressed
// kind and no stop, and the summary 77 lines read, 12 messages decoded,
// one header line not decoded each for kLeadIn, kYear and kConsumed, exit
// status 0.
struct Explanation {
  // The report's first record, for a listing read as its bytes
  // (Options::decompress false) that begins as compressed data does: the
  // kind, "gzip", "xz", "zstd" or "bzip2", and the report's words; both
  // empty for every other listing.
  std::string compressed;
  std::string compressed_text;
  // Where msgdecode stops, once next() has thrown the Error of that stop;
  // nothing before, and nothing for a reading that failed (the system, no
  // memory left) or was cancelled, which the report does not give either.
  std::optional<Stop> stop;
  // Of the blocks read so far: complete once next() has given false or
  // thrown the Error of the stop.
  Summary summary;
};

// The operation a diagnostic names in its third line.
enum class ErrorOperation : std::uint8_t {
  kNone,
  kOpen,
  kRead,
  kBackspace,
  kWrite
};

// Everything an Error carries; made by the library, each field from the
// facts of the failure itself (none is read back out of the diagnostic).
struct ErrorDetails {
  std::string diagnostic;  // the bytes msgdecode writes to stderr
  std::int32_t code = 0;   // the program's failure code
  // The diagnostic's message line as msgdecode writes it, without "? " and
  // its line end: "Illegal character in numeric input", "Access Denied.",
  // or the operating system's own text for an error number the program has
  // no sentence for ("Input/output error" for EIO on Linux).
  std::string message;
  bool system_failure = false;  // "? System Error:" begins the diagnostic
  ErrorOperation operation = ErrorOperation::kNone;
  int unit = 0;
  std::int64_t line = 0;
  int system_error = 0;
  bool directory = false;
};

// Every failure: a stop of the decoder or a failed system call. A missing
// listing opened by a Reader gives, on Linux,
//   diagnostic() "? System Error:\r\n"
//                "? The system cannot find the path specified.\r\n"
//                "? OPEN(UNIT=1,...\n"
//   what() "The system cannot find the path specified.", code() 3,
//   is_system_failure() true, system_error() ENOENT, is_not_found() true,
//   operation() kOpen, unit() 1, line() 0, exit_status() 255;
// a letter in a sensor word's columns gives what() "Illegal character in
// numeric input", code() 10016, is_system_failure() false, operation()
// kRead, unit() 1, line() the listing line, system_error() 0. what() and
// is_system_failure() are the facts the failure carries (ErrorDetails'
// message and system_failure), always those its diagnostic shows.
class Error : public std::exception {
 public:
  explicit Error(ErrorDetails details);

  // The diagnostic's message line text, without "? " and its line end
  // (ErrorDetails::message).
  const char* what() const noexcept override;
  // The exact bytes msgdecode writes to stderr for this failure.
  const std::string& diagnostic() const;
  // The program's failure code: a system code below 10000 (3 path not
  // found, 5 access denied, 112 disk full, ...) or above 20000 (an error
  // number the program has no sentence for), a run-time code from 10000 to
  // 10077 (10016 illegal character, 10013 read past end of file, ...).
  std::int32_t code() const;
  // A failure of the operating system, whose diagnostic begins
  // "? System Error:" (ErrorDetails::system_failure); false for msgdecode's
  // own stops ("? msgdecode Runtime Error:").
  bool is_system_failure() const;
  // The operating system's own number for the failed call: errno on POSIX,
  // GetLastError's value on Windows; 0 when no system call failed.
  int system_error() const;
  // The file named is a folder (on Windows code 5, like a refused
  // permission, which is_permission_denied() then does not report).
  bool is_directory() const;
  // The file (or a folder on its path) does not exist: codes 2 and 3.
  bool is_not_found() const;
  // Access to the file was refused: code 5 for anything but a folder.
  bool is_permission_denied() const;
  // A compressed listing's data is damaged or cut short (code 10077,
  // "Damaged compressed data"): the reading stopped after the messages
  // decoded before the damage was found.
  bool is_damaged_data() const;
  ErrorOperation operation() const;
  int unit() const;           // 1 the listing, 2 the table, 0 none
  std::int64_t line() const;  // listing line of a stop; 0 when none
  int exit_status() const;    // msgdecode's: 255 on POSIX, -1 on Windows

 private:
  std::shared_ptr<const ErrorDetails> details_;
};

// Thrown by a call whose Options::cancel returned true: the call stopped
// where it stood, having stopped its threads and closed its files. A
// Reader cancelled throws it again from every later next(). Not an Error:
// nothing failed, and there is no diagnostic.
//   what() "msgdecode: cancelled"
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The Error msgdecode gives for the operating system's error number
// `system_error` (errno on POSIX, GetLastError's value on Windows) met in
// `operation` on `unit` (1 the listing, 2 the table): for a caller's own
// file handling that reports its failures as the program does. A
// `system_error` of 0 is no system failure and is refused
// (std::invalid_argument).
//   system_failure(ENOSPC, ErrorOperation::kWrite, 2) on Linux:
//   diagnostic() "? System Error:\r\n? There is not enough space on the
//   disk.\r\n? WRITE(UNIT=2,...\n", code() 112, system_error() ENOSPC,
//   exit_status() 255; system_failure(EISDIR, kOpen, 2).is_directory() true
//   (on Windows a folder and a refused permission are both 5, which
//   is_directory() then cannot tell apart: it is false).
Error system_failure(int system_error, ErrorOperation operation, int unit);

// A listing that is no file by name: the bytes the caller's functions give
// (an interpreter's file object, a socket, an archive member), read by a
// Reader on one thread (unless any_thread, below). Each function returns 0, or on failure the
// operating system's error number (errno on POSIX, a GetLastError value on
// Windows), which stops the reading as a failed system call on the listing
// does: an Error for unit 1, is_system_failure(), system_error() that
// number (EIO from read gives "Input/output error" at the READ).
//
// read: up to `count` bytes into `buffer` and their count into *got, 0 only
// at the end of the listing; it may give fewer than asked at any time (a
// count outside 0..count is a failure, code 30). The bytes are read as a
// pipe's are: the last 64 KiB are kept for stepping back over a block's
// lines, so a block whose header line and three lines after it come to
// more than that stops with "Illegal seek" at the BACKSPACE, after the
// messages before it, exactly as msgdecode stops on a piped listing.
//
// seek (optional): the next read starts at byte `offset` of the listing,
// counted from the first byte read gave. With it such a step back seeks
// the listing instead, and every block reads as from a disk file; it is
// called only for a step back beyond the kept bytes.
//
// With Options::decompress the first bytes decide, as for a listing read
// by name: a gzip, xz, zstd or bzip2 listing is read as the text it
// decompresses to (never seeking: its last 1 MiB is kept instead). The
// functions are called on the thread that calls the Reader (unless
// any_thread), and `context` must outlive it. Options::not_decoded is refused (std::invalid_argument):
// msgdecode-explain's account reads listings by name.
//
// any_thread (default false): the caller's promise that read and seek may
// be called from any thread, one call at a time, never two at once (each
// call finished before the next begins, on whichever thread). The Reader
// may then read the listing ahead on a thread of its own while it decodes
// with Options::threads, as it reads a pipe: threads once 2 MiB have come,
// and the same messages, stop and counts as one thread's, byte for byte.
// The functions are then called up to 16 MiB ahead of the messages given,
// and until the Reader is destroyed, so `context` must not be touched by
// the caller meanwhile. A function over a file descriptor or in-memory
// bytes can promise it; one that uses the calling thread's own state (an
// interpreter's lock it holds, a thread-local session) cannot.
//   listing.any_thread = true;  // read_bytes touches only its Bytes
//   Options options;
//   options.threads = 4;
//   Reader reader(listing, options);  // reads ahead on its own thread
//   struct Bytes { const std::string* text; std::size_t at = 0; };
//   SuppliedListing listing;
//   listing.context = &bytes;   // a Bytes over the example listing's text
//   listing.read = [](void* c, void* buffer, std::int32_t count,
//                     std::int32_t* got) -> std::int32_t {
//     auto& b = *static_cast<Bytes*>(c);
//     const std::size_t n =
//         std::min<std::size_t>(count, b.text->size() - b.at);
//     std::memcpy(buffer, b.text->data() + b.at, n);
//     b.at += n;
//     *got = static_cast<std::int32_t>(n);
//     return 0;
//   };
//   listing.seek = [](void* c, std::int64_t offset) -> std::int32_t {
//     static_cast<Bytes*>(c)->at = static_cast<std::size_t>(offset);
//     return 0;
//   };
//   Reader reader(listing);
//   Message m;
//   reader.next(&m);  // true: m.line 4, m.header_identifier 123456
struct SuppliedListing {
  std::int32_t (*read)(void* context, void* buffer, std::int32_t count,
                       std::int32_t* got) = nullptr;
  std::int32_t (*seek)(void* context, std::int64_t offset) = nullptr;
  void* context = nullptr;
  // read and seek may be called from any thread, one call at a time.
  bool any_thread = false;
};

// Reads a listing result by result, as msgdecode reads it. The listing must
// exist (nothing is created). Throws Error when it cannot be opened.
//   Reader reader("examples/listing.txt");
//   Message m;
//   reader.next(&m);  // true: m.line 4, m.header_identifier 123456
class Reader {
 public:
  explicit Reader(const std::string& listing, const Options& options = {});
  // The listing the caller's functions give (SuppliedListing above); a
  // null read is refused with std::invalid_argument.
  explicit Reader(const SuppliedListing& listing, const Options& options = {});
  ~Reader();
  // A Reader moved from may only be destroyed or assigned to.
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;

  // The next decoded message; false at the end of the listing (and on every
  // call after it). A stop of the decoder throws Error after every message
  // before it has been given, and so does every later call. With
  // options.not_decoded, not-decoded header lines are skipped here.
  bool next(Message* message);
  // The next result of either kind; not-decoded results only with
  // options.not_decoded. A stop gives its kStop result (and the lines its
  // block consumed) before the call that throws.
  bool next(Result* result);

  std::int64_t lines_read() const;      // lines consumed so far
  std::int64_t bytes_consumed() const;  // listing bytes consumed so far
  // With options.not_decoded: the rest of msgdecode-explain's report for
  // the results given so far. Without it, throws std::logic_error.
  Explanation explanation() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Calls `on_result` for every result in listing order; throws Error on a
// stop, after the results before it.
void read_listing(const std::string& listing, const Options& options,
                  const std::function<void(const Result&)>& on_result);

// What msgdecode does with these two names (the same table bytes, the
// table left untouched when the listing holds no message), except that a
// missing listing is an error and is not created. Writes nothing to stderr.
// Returns at the end of the listing; otherwise throws Error, after the
// lines decoded before the failure have reached the table.
//   decode_file("examples/listing.txt", "decoded.txt");
//   // decoded.txt now holds the bytes of examples/decoded.txt
void decode_file(const std::string& listing, const std::string& table,
                 const Options& options = {});

// The table's 186 characters for `message` into buffer[0..185], no line
// end, every value through the table's field rules: a number that does not
// fit its field is the field's asterisks, and so is a value that is not
// finite (no decoded value is one):
//   the first message of examples/listing.txt ->
//   "2020  4 30 12 34 56  1  123456    415.     40.  -417.100 ..."
//   header_identifier 12345678 -> columns 24-30 "*******";
//   values[0] NaN -> columns 31-38 "********",
//   values[2] -INFINITY -> columns 47-56 "**********"
void format_table_line(const Message& message,
                       char* buffer /* kTableLineLength */);

// Bytes of one table line with its line end, CR LF.
inline constexpr int kTableLineBytes = kTableLineLength + 2;

// One line of a decoded table as a TableReader reads it and a TableWriter
// writes it. The line's fields are, in columns 1-186: the year (I4), date
// fields 2 to 7 (I2, each after a blank), a blank, the header identifier
// (I7), values 1 and 2 (F8.0) and values 3 to 16 (F10.3). A field of
// asterisks is a number that did not fit: a header identifier so written is
// missing, a value so written is not-a-number.
//   line 1 of examples/decoded.txt: message.line 1, date {2020, 4, 30, 12,
//   34, 56, 1}, header_identifier 123456, values[0] 415.0f (the table shows
//   "    415."), values[2] -417.1f, header_missing false
struct TableRow {
  // line and last_line: the table's line number, counted from 1 (a
  // TableWriter does not look at them).
  Message message;
  // Columns 24-30 hold asterisks (message.header_identifier is then 0).
  bool header_missing = false;
};

// A line of a table that is not a table line (its number, counted from 1):
//   what() "line 3 is not a line of a decoded table"
class TableLineError : public std::invalid_argument {
 public:
  explicit TableLineError(std::int64_t line);
  std::int64_t line() const { return line_; }

 private:
  std::int64_t line_;
};

// Reads the rows of a decoded table held in memory, line by line. Each line
// is 186 characters of the fields above, each field blanks and then its
// number filling the rest of it (`  -417.100`, `    415.`; a value may also
// read `NaN` or `-INF`, as tables written before asterisks stood for them
// do), every column between two fields a blank; then CR LF, or LF alone.
// The last line may lack its line end. The bytes are not copied: they must
// outlive the reader.
//   TableReader reader(bytes_of_examples_decoded_txt);
//   TableRow row;
//   reader.next(&row);  // true: row.message.line 1, header_identifier 123456
//   ... 12 rows, then next(&row) false
//   TableReader("2020  4 30\r\n").next(&row) throws TableLineError, line 1
class TableReader {
 public:
  explicit TableReader(std::string_view table) : table_(table) {}

  // The next row; false at the end of the table (and on every call after
  // it). A line that is not a table line throws TableLineError with its
  // number, and so does every call after it.
  bool next(TableRow* row);

  // Lines read so far.
  std::int64_t lines_read() const { return lines_; }
  // The most rows the whole table can give: one per 187 bytes (a line and
  // LF), and one more for a last line without its line end.
  std::size_t rows_at_most() const {
    return table_.size() / (kTableLineLength + 1) + 1;
  }

 private:
  std::string_view table_;
  std::size_t position_ = 0;
  std::int64_t lines_ = 0;
  std::int64_t bad_line_ = 0;
};

// Writes table lines into the caller's memory, each the 186 characters of
// format_table_line (a missing header identifier as seven asterisks) and
// CR LF: the bytes msgdecode writes for the same messages. The caller
// writes the bytes where it wants them (a file, a pipe, a socket) and
// starts again with clear(); so a program that must stop a write that
// waits (a pipe whose reader takes nothing) keeps that in its own hands.
//   char block[349 * kTableLineBytes];
//   TableWriter writer(block, sizeof block);
//   writer.add(row_of_line_1);  // true; writer.size() 188, block begins
//                               // "2020  4 30 12 34 56  1  123456"
//   ... when add() gives false: write writer.size() bytes, writer.clear()
// A TableReader reads every line written here into a row that is written
// as the same line again.
class TableWriter {
 public:
  // Lines go to buffer[0..capacity-1].
  TableWriter(char* buffer, std::size_t capacity)
      : buffer_(buffer), capacity_(capacity) {}

  // Adds the line of `row` after those added so far; false, adding
  // nothing, when fewer than kTableLineBytes bytes are left.
  bool add(const TableRow& row);
  // Bytes added since the start or the last clear().
  std::size_t size() const { return size_; }
  // Whether another line fits.
  bool full() const { return capacity_ - size_ < kTableLineBytes; }
  // Starts again at buffer[0].
  void clear() { size_ = 0; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Whether date fields 1 to 6 of a message (date[0] to date[5]) make a
// valid time read as year, month, day, hour, minute and second: the rule
// of the Python module's `time` column, which also keeps the years a
// nanosecond clock holds (1678 to 2261). The program itself gives the date
// fields no meaning.
//   {2020, 4, 30, 12, 34, 56, ...} -> true; {2021, 2, 29, ...} -> false;
//   {2020, 2, 29, 23, 59, 59, ...} -> true; {2020, 4, 30, 24, 0, 0, ...}
//   -> false; {1677, 12, 31, 0, 0, 0, ...} -> false
bool message_time_is_valid(const std::int32_t* date /* kDateFields */);

// Bytes of one CsvWriter row and of one JsonLinesWriter line at most, their
// line ends included.
inline constexpr int kCsvLineBytesAtMost = 512;
inline constexpr int kJsonLineBytesAtMost = 1024;

// Writes decoded messages as CSV into the caller's memory, one row per
// message with the columns of the Python module's read_listing frame, in
// its order: line, year, date2 to date7, header_identifier, value1 to
// value16, time. Integers in decimal; each value in the shortest form that
// reads back as the same float (so a reader that parses it as a double and
// rounds to float gets the decoded value exactly); time as ISO 8601,
// "2020-04-30T12:34:56", and empty where message_time_is_valid is false. No
// field ever holds a comma, a quote or a line end, so none is quoted; each
// row ends with CR LF, as RFC 4180 has it. The caller writes the bytes
// where it wants them and starts again with clear(), as with TableWriter.
//   char block[65536];
//   CsvWriter writer(block, sizeof block);
//   writer.add_header();   // "line,year,date2,...,value16,time\r\n"
//   writer.add(first_message_of_examples_listing);
//   // "4,2020,4,30,12,34,56,1,123456,415.3,40,-417.1,...,"
//   // "2020-04-30T12:34:56\r\n"
class CsvWriter {
 public:
  CsvWriter(char* buffer, std::size_t capacity)
      : buffer_(buffer), capacity_(capacity) {}

  // Adds the header row, the column names; false, adding nothing, when
  // there is no room for it.
  bool add_header();
  // Adds the row of `message`; false, adding nothing, when fewer than
  // kCsvLineBytesAtMost bytes are left.
  bool add(const Message& message);
  std::size_t size() const { return size_; }
  bool full() const { return capacity_ - size_ < kCsvLineBytesAtMost; }
  void clear() { size_ = 0; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Writes decoded messages as JSON Lines into the caller's memory: one
// object per message and line (LF), its members named and ordered as the
// CsvWriter's columns; numbers as JSON numbers (values in the same
// shortest exact form), time an ISO 8601 string or null.
//   JsonLinesWriter writer(block, sizeof block);
//   writer.add(first_message_of_examples_listing);
//   // {"line":4,"year":2020,"date2":4,...,"header_identifier":123456,
//   //  "value1":415.3,"value2":40,"value3":-417.1,...,
//   //  "time":"2020-04-30T12:34:56"}\n
//   a message dated {2020, 13, ...}: ...,"time":null}\n
class JsonLinesWriter {
 public:
  JsonLinesWriter(char* buffer, std::size_t capacity)
      : buffer_(buffer), capacity_(capacity) {}

  // Adds the line of `message`; false, adding nothing, when fewer than
  // kJsonLineBytesAtMost bytes are left.
  bool add(const Message& message);
  std::size_t size() const { return size_; }
  bool full() const { return capacity_ - size_ < kJsonLineBytesAtMost; }
  void clear() { size_ = 0; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Writes a decoded table to a file by name, the lines of TableWriter in
// blocks of 349 lines (65,612 bytes, as msgdecode writes its table), each
// block in one write. A failure throws Error for unit 2, as msgdecode
// reports its table: operation kOpen when the file cannot be opened or
// created, kWrite when a write, the cut of the old content or the close
// fails (a disk file then holds every block written before, whole lines
// only). Options::cancel is asked before each block and, while a write
// waits for a pipe, a FIFO or a device whose reader takes nothing, every
// 50 ms: it then throws Cancelled, and the other end may have part of a
// line (a disk file's writes never wait). A FIFO is opened waiting for its
// reader, also asking the cancel.
//   TableFile table("decoded.txt", TableFile::Start::kReplace);
//   table.add(row_of_line_1);   // ... every row
//   table.close();              // decoded.txt: 188 bytes per row
class TableFile {
 public:
  // What becomes of what an existing file holds: cut at the open
  // (kReplace: no row leaves an empty file), or written over from its
  // first byte and cut after the first block written, so that a table
  // given no row is left untouched (kKeepUntilWritten, the rule of
  // msgdecode and decode_file). A device or a pipe is never cut.
  enum class Start { kReplace, kKeepUntilWritten };

  TableFile(const std::string& path, Start start, const Options& options = {});
  // Closes the file if close() was not called, its failure unreported.
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Adds the line of `row`, writing the block first when it is full.
  void add(const TableRow& row);
  // Writes the lines added since the last block.
  void flush();
  // Writes what is left and closes the file; a failure the system reports
  // only at the close (a full disk over NFS) is a failed write.
  void close();
  // Lines the file has been given so far (whole blocks written).
  std::int64_t lines_written() const { return lines_written_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int64_t lines_written_ = 0;
};

// The bytes of a decoded table read from a file by name, whole (a pipe or a
// FIFO to its end), and its rows read as TableReader reads them. Throws
// Error for unit 2 when the file cannot be opened (kOpen) or read (kRead);
// Options::cancel is asked between reads and every 50 ms while a pipe
// waits, and then throws Cancelled.
//   TableFileReader table("examples/decoded.txt");
//   TableRow row;
//   table.next(&row);  // true: row.message.line 1, header_identifier 123456
class TableFileReader {
 public:
  explicit TableFileReader(const std::string& path,
                           const Options& options = {});
  ~TableFileReader();
  TableFileReader(const TableFileReader&) = delete;
  TableFileReader& operator=(const TableFileReader&) = delete;

  // As TableReader::next (TableLineError for a line that is no table line).
  bool next(TableRow* row) { return reader_.next(row); }
  std::int64_t lines_read() const { return reader_.lines_read(); }
  std::size_t rows_at_most() const { return reader_.rows_at_most(); }
  // The file's bytes.
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  TableReader reader_{std::string_view()};
};

// What a program that hosts the library (an interpreter) needs besides: the
// size of a listing before it is read, its own Ctrl-C noticed during a
// call, and memory for columns of results.
//
// The size in bytes of the disk file `path`; nothing for a pipe, a FIFO, a
// device, or a name that cannot be opened. Opens nothing that waits.
//   disk_file_size("examples/listing.txt") -> its size; "/dev/stdin" with
//   a pipe there -> nothing
std::optional<std::int64_t> disk_file_size(const std::string& path);

// Notes Ctrl-C for its lifetime, on the main thread of a host that has a
// SIGINT handler of its own (on Windows a console control handler): its
// handler stands in front of the host's, notes the signal and hands it on,
// so that the host reacts as it always does, and a blocked call of the
// library comes back to ask its cancel. With SIGINT ignored or at its
// default action it does nothing (watching() false). One at a time.
//   InterruptWatch watch;
//   options.cancel = [&watch] { return watch.interrupted(); };
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool watching() const { return watching_; }
  // Ctrl-C came since the watch began.
  bool interrupted() const;

 private:
  bool watching_;
};

// A block of memory for columns of results that grows as they fill: pages
// the caller has not written cost no memory (a reservation for the rows a
// listing may hold costs address space only), and pages it no longer needs
// can be given back: mapped from the system itself where it can be (Linux),
// from the C library elsewhere. Throws std::bad_alloc when no memory is
// left.
//   ColumnMemory columns(rows * row_bytes);
//   columns.resize(2 * rows * row_bytes);   // the bytes kept, maybe moved
//   columns.discard(offset, bytes);         // whole pages in it given back
class ColumnMemory {
 public:
  explicit ColumnMemory(std::size_t bytes);
  ~ColumnMemory();
  ColumnMemory(const ColumnMemory&) = delete;
  ColumnMemory& operator=(const ColumnMemory&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Grows or shrinks the block to `bytes`, its first bytes kept; it may
  // move. std::bad_alloc leaves it as it was.
  void resize(std::size_t bytes);
  // Gives back the whole pages within [offset, offset + bytes): their
  // bytes are not kept (on Linux they read as zeros afterwards; on Windows
  // the pages are kept as they are).
  void discard(std::size_t offset, std::size_t bytes);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The report of `msgdecode-explain --json` (with --all when `all`) for the
// listing: its exact bytes, JSON Lines, the summary last. Throws Error when
// the listing cannot be read. A compressed listing is reported as its text
// (Options::decompress); with decompress false, as msgdecode-explain
// reports its bytes, a "compressed" record first.
//   explain_json("examples/listing.txt") -> "{\"type\":\"not_decoded\",
//     \"line\":20,\"reason\":\"year\",...}\n" ...
//     "{\"type\":\"summary\",...}\n"
std::string explain_json(const std::string& listing, bool all = false,
                         const Options& options = {});

}  // namespace msgdecode

#endif  // MSGDECODE_MSGDECODE_H_
