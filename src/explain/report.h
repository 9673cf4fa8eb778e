// The report of msgdecode-explain: what it says about the lines of a listing,
// and its two forms, text for a person and JSON Lines for a script.
//
// One record is one line of the report: first, for a listing that begins
// as compressed data does, that it does; a header line that did not start
// a decoded message, with the reason; a decoded message (--all); the place
// where msgdecode would stop; and the summary, always last.
#ifndef MSGDECODE_EXPLAIN_REPORT_H_
#define MSGDECODE_EXPLAIN_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/message_record.h"
#include "explain/report_output.h"
#include "library/msgdecode/msgdecode.h"
#include "textio/compression_kind.h"

namespace msgdecode {

// A line with the header tag in columns 1 to 6 that did not start a decoded
// message is a NotDecoded (msgdecode.h), with its Reason: the library's own
// record, which it gives its callers as it is (a decoded message it gives
// as a Message), as it gives the Stop and the Summary. The set of reasons
// is closed: every such line gets exactly one of them.
static_assert(static_cast<int>(Reason::kStop) + 1 == kNotDecodedReasons);

enum class ReportForm { kText, kJsonLines };

// Takes the records of an account as they are made, in place of a report:
// the library hands them to its caller one by one.
class ReportRecords {
 public:
  virtual ~ReportRecords() = default;
  virtual void not_decoded(const NotDecoded& record) = 0;
  // A decoded message, its values decoded.
  virtual void decoded(const Message& message) = 0;
  // Where msgdecode stops, after the records of its block.
  virtual void stop(const Stop& record) = 0;
};

// Writes the records of a report, one line each, to `out`.
//   text:  line 88: not decoded: the year in line 89 does not begin with 20
//          (columns 7-8 hold "19")
//   JSON:  {"type":"not_decoded","line":88,"reason":"year","at_line":89,
//          "first_column":7,"last_column":8,"found":"19","text":"the year in
//          line 89 does not begin with 20 (columns 7-8 hold \"19\")"}
// Listing bytes that are not printable ASCII are written as \xHH in text
// and as \u00HH in JSON, so that a JSON report is always valid UTF-8.
class ReportWriter {
 public:
  ReportWriter(ReportForm form, ReportOutput* out) : form_(form), out_(out) {}
  // Gives the not-decoded and decoded records and the stop to `records`;
  // the summary and the compressed start go nowhere.
  explicit ReportWriter(ReportRecords* records)
      : form_(ReportForm::kJsonLines), out_(nullptr), records_(records) {}

  void not_decoded(const NotDecoded& record);
  // The message on lines line..last_line whose record is `record`: the
  // report gives its lines, header identifier and date; records are given
  // the Message, its sensor words decoded.
  void decoded(std::int64_t line, std::int64_t last_line,
               const MessageRecord& record);
  // The listing begins as data of `kind` does (never kNone):
  //   text:  listing: begins as gzip data does: msgdecode reads a listing
  //          as text and decodes nothing of compressed data (the library
  //          reads it decompressed)
  //   JSON:  {"type":"compressed","kind":"gzip","text":"begins as ..."}
  void compressed(CompressionKind kind);
  void stop(const Stop& record);
  void summary(const Summary& record);

  // True once a write of the report has failed: nothing more reaches it.
  bool failed() const { return out_ != nullptr && out_->failure() != 0; }

 private:
  ReportForm form_;
  ReportOutput* out_;
  ReportRecords* records_ = nullptr;
  std::string scratch_;  // a record's wording, reused from line to line
};

// The word of the JSON report for a reason is reason_name (msgdecode.h):
// "lead_in", "year", "end", "consumed", "identifier", "stop". The words of
// a NotDecoded and a Stop are append_report_text's (msgdecode.h), and these
// those of a listing that begins as data of `kind` does (never kNone),
// appended to *text:
//   kGzip -> "begins as gzip data does: msgdecode reads a listing as text
//   and decodes nothing of compressed data (the library reads it
//   decompressed)"
void append_compressed_text(CompressionKind kind, std::string* text);

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_REPORT_H_
