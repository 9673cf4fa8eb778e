/*
 * Turns the records of an explained listing into report lines, as text or as JSON objects, or
 * passes them on to a ReportRecords. Every ReportWriter method that takes a record tests records_
 * first, because out_ is null when records_ is set. For a line not decoded, a compressed start and
 * a stop, the wording is built in scratch_ through a Phrase; the text form prints it and the JSON
 * form carries it as "text", so the two agree. The append functions for callers' strings use the
 * same wording helpers.
 */
#include "explain/report.h"

#include <charconv>
#include <string>

namespace msgdecode {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The person's wording of a record, gathered before it is written: as it
// stands in the text report, and JSON-escaped as the "text" field.
class Phrase {
 public:
  // Starts a new wording: what the string held is gone, so scratch_ can serve one record after
  // another. The Phrase only points at the string, which must outlive it.
  explicit Phrase(std::string* text) : text_(text) { text_->clear(); }
  // After what *text already holds.
  struct Appending {};
  Phrase(std::string* text, Appending) : text_(text) {}

  Phrase& add(std::string_view words) {
    text_->append(words);
    return *this;
  }
  Phrase& add(std::int64_t number) {
    // An int64 takes at most 20 characters with its sign, so to_chars cannot run out of room here.
    // It writes no terminating zero; end.ptr marks where the digits stop.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number);
    text_->append(digits, end.ptr);
    return *this;
  }
  // Listing bytes between double quotes: a quote and a backslash get a
  // backslash in front, and a byte that is not printable ASCII is \xHH.
  //   {'1', '9'} -> "19"; {'\t', ' '} -> "\x09 "
  Phrase& add_quoted(std::string_view bytes) {
    text_->push_back('"');
    add_escaped(bytes);
    text_->push_back('"');
    return *this;
  }
  // Bytes with the same escapes, without the quotes.
  Phrase& add_escaped(std::string_view bytes) {
    for (const char c : bytes) {
      // Plain char may be signed: without the cast a byte such as 0xE9 could be negative, and its
      // shifted value would index outside kHexDigits.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_->push_back('\\');
        text_->push_back(c);
      } else if (byte >= 0x20 && byte < 0x7F) {
        text_->push_back(c);
      } else {
        // The high four bits come first: a tab, 0x09, gives '0' then '9', so \x09. The array has
        // no terminating zero, hence the explicit length below.
        const char escape[4] = {'\\', 'x', kHexDigits[byte >> 4],
                                kHexDigits[byte & 15]};
        text_->append(escape, sizeof escape);
      }
    }
    return *this;
  }

 private:
  std::string* text_;
};

// A JSON string: quote, backslash and every byte outside printable ASCII
// escaped, the last as \u00HH (the byte read as a Latin-1 character), so the
// string is plain ASCII whatever the listing holds.
void append_json_string(ReportOutput* out, std::string_view bytes) {
  out->append('"');
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->append('\\');
      out->append(c);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out->append(c);
    } else {
      const char escape[6] = {
          '\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
      out->append(std::string_view(escape, sizeof escape));
    }
  }
  out->append('"');
}

// ,"name":value
void append_json_number(ReportOutput* out, std::string_view name,
                        std::int64_t value) {
  // The comma comes first, so an object must already have a member, which is why each record opens
  // with its "type" written out by hand. The name is not escaped and must need no escaping.
  out->append(",\"");
  out->append(name);
  out->append("\":");
  out->append_number(value);
}

void append_json_text(ReportOutput* out, std::string_view name,
                      std::string_view value) {
  out->append(",\"");
  out->append(name);
  out->append("\":");
  append_json_string(out, value);
}

// Singular or plural: "1 line read", "76 lines read".
void add_count(Phrase& phrase, std::int64_t count, std::string_view one,
               std::string_view many) {
  // Only 1 takes the singular; 0 gives "0 lines read".
  phrase.add(count).add(" ").add(count == 1 ? one : many);
}

// What the summary says of each reason.
const char* reason_summary(Reason reason) {
  // Each case returns, so the empty string after the switch is reached only by a value that is not
  // one of these reasons.
  switch (reason) {
    case Reason::kLeadIn:
      return "a line of the block does not begin with six blanks";
    case Reason::kYear:
      return "the year does not begin with 20";
    case Reason::kEndOfListing:
      return "the listing ends inside the block";
    case Reason::kConsumed:
      return "taken as a line of an earlier block";
    case Reason::kIdentifier:
      return "read as the header identifier of an earlier block";
    case Reason::kStop:
      return "msgdecode stops inside the block";
  }
  return "";
}

// The reason in words, naming the line and columns that decided it.
void add_reason(Phrase& phrase, const NotDecoded& record) {
  const std::string_view found = record.found;
  // at_line and block_lines change meaning with the reason. For kConsumed, at_line is where the
  // earlier block is and block_lines is this line's place in it; for kEndOfListing, at_line is
  // where the listing ends and block_lines is how many of the block's lines were there.
  switch (record.reason) {
    case Reason::kLeadIn:
      phrase.add("line ")
          .add(record.at_line)
          .add(" does not begin with six blanks (column ")
          .add(record.first_column)
          .add(" holds ")
          .add_quoted(found)
          .add(")");
      break;
    case Reason::kYear:
      phrase.add("the year in line ")
          .add(record.at_line)
          .add(" does not begin with 20 (columns 7-8 hold ")
          .add_quoted(found)
          .add(")");
      break;
    case Reason::kEndOfListing:
      phrase.add("the listing ends at line ")
          .add(record.at_line)
          .add(", after ")
          .add(record.block_lines)
          .add(" of the block's 5 lines");
      break;
    case Reason::kConsumed:
      phrase.add("consumed as line ")
          .add(record.block_lines)
          .add(" of the block at line ")
          .add(record.at_line);
      break;
    case Reason::kIdentifier:
      phrase.add("read as the header identifier of the block at line ")
          .add(record.at_line)
          .add(", whose header line has none");
      break;
    case Reason::kStop:
      phrase.add("msgdecode stops in this block, at line ").add(record.at_line);
      break;
  }
}

// "line 5012, columns 29-39: msgdecode stops here: Illegal character in
// numeric input"
void add_stop(Phrase& phrase, const Stop& record) {
  // A line of 0 means the stop has no place in the listing, and the wording then names none.
  if (record.line > 0) {
    phrase.add("line ").add(record.line);
    // The end of the listing goes before any columns. Otherwise columns 29 and 39 give "columns
    // 29-39", 29 and 29 give "column 29", and a first column of 0 leaves the columns out.
    if (record.end_of_listing) {
      phrase.add(", where the listing ends");
    } else if (record.first_column > 0 &&
               record.last_column > record.first_column) {
      phrase.add(", columns ")
          .add(record.first_column)
          .add("-")
          .add(record.last_column);
    } else if (record.first_column > 0) {
      phrase.add(", column ").add(record.first_column);
    }
    phrase.add(": msgdecode stops here: ");
  } else {
    phrase.add("msgdecode stops: ");
  }
  // Escaped, a line break inside the message becomes \x0A, so the stop stays on one line of the
  // report.
  phrase.add_escaped(record.message);
}

// "begins as gzip data does: ..."
void add_compressed(Phrase& phrase, CompressionKind kind) {
  phrase.add("begins as ")
      .add(compression_name(kind))
      .add(" data does: msgdecode reads a listing as text and decodes nothing "
           "of compressed data (the library reads it decompressed)");
}

// Two digits for a date field from 0 to 99 ("04"), the number otherwise.
void append_date_field(ReportOutput* out, std::int32_t value) {
  // 4 gives "04", while 12, 100 and -5 are written as they are.
  if (value >= 0 && value <= 9) out->append('0');
  out->append_number(value);
}

}  // namespace

// These words are both the "reason" of a not_decoded record and the keys of the summary's
// "reasons", so a changed word changes both for the scripts that read them.
const char* reason_name(Reason reason) {
  switch (reason) {
    case Reason::kLeadIn:
      return "lead_in";
    case Reason::kYear:
      return "year";
    case Reason::kEndOfListing:
      return "end";
    case Reason::kConsumed:
      return "consumed";
    case Reason::kIdentifier:
      return "identifier";
    case Reason::kStop:
      return "stop";
  }
  return "";
}

// Adds to what *text holds instead of clearing it, with the same add_reason as the report, so a
// caller's words match the report's.
void append_report_text(const NotDecoded& record, std::string* text) {
  Phrase phrase(text, Phrase::Appending{});
  add_reason(phrase, record);
}

void append_report_text(const Stop& record, std::string* text) {
  Phrase phrase(text, Phrase::Appending{});
  add_stop(phrase, record);
}

void append_compressed_text(CompressionKind kind, std::string* text) {
  Phrase phrase(text, Phrase::Appending{});
  add_compressed(phrase, kind);
}

void ReportWriter::not_decoded(const NotDecoded& record) {
  if (records_ != nullptr) {
    records_->not_decoded(record);
    return;
  }
  // The wording must be complete in scratch_ before either form below reads it.
  Phrase phrase(&scratch_);
  add_reason(phrase, record);
  if (form_ == ReportForm::kText) {
    out_->append("line ");
    out_->append_number(record.line);
    out_->append(": not decoded: ");
    out_->append(scratch_);
    out_->append('\n');
    return;
  }
  out_->append("{\"type\":\"not_decoded\"");
  append_json_number(out_, "line", record.line);
  append_json_text(out_, "reason", reason_name(record.reason));
  // Only the fields that mean something for the reason are written. at_line goes out as "block"
  // where it names another block, and block_lines as "block_line" where it is a position, not a
  // count.
  switch (record.reason) {
    case Reason::kLeadIn:
    case Reason::kYear:
      append_json_number(out_, "at_line", record.at_line);
      append_json_number(out_, "first_column", record.first_column);
      append_json_number(out_, "last_column", record.last_column);
      append_json_text(out_, "found", record.found);
      break;
    case Reason::kEndOfListing:
      append_json_number(out_, "at_line", record.at_line);
      append_json_number(out_, "block_lines", record.block_lines);
      break;
    case Reason::kConsumed:
      append_json_number(out_, "block", record.at_line);
      append_json_number(out_, "block_line", record.block_lines);
      break;
    case Reason::kIdentifier:
      append_json_number(out_, "block", record.at_line);
      break;
    case Reason::kStop:
      append_json_number(out_, "at_line", record.at_line);
      break;
  }
  append_json_text(out_, "text", scratch_);
  out_->append("}\n");
}

void ReportWriter::decoded(std::int64_t line, std::int64_t last_line,
                           const MessageRecord& record) {
  // Only this branch decodes the sensor words, as the report shows none of them. The Message is a
  // local, so a receiver that wants it after the call must copy it.
  if (records_ != nullptr) {
    Message message;
    decode_message(line, last_line, record, &message);
    records_->decoded(message);
    return;
  }
  if (form_ == ReportForm::kText) {
    // line 4: decoded: header identifier 123456, 2020-04-30 12:34:56
    out_->append("line ");
    out_->append_number(line);
    out_->append(": decoded: header identifier ");
    out_->append_number(record.header_identifier);
    out_->append(", ");
    out_->append_number(record.date[0]);
    // Fields 1 and 2 follow '-', field 3 a blank, fields 4 and 5 ':', giving 2020-04-30 12:34:56.
    // The text stops at these six fields; the JSON form lists all kDateFields, unpadded.
    for (int i = 1; i < 6; ++i) {
      out_->append(i < 3 ? '-' : i == 3 ? ' ' : ':');
      append_date_field(out_, record.date[i]);
    }
    out_->append('\n');
    return;
  }
  out_->append("{\"type\":\"decoded\"");
  append_json_number(out_, "line", line);
  append_json_number(out_, "last_line", last_line);
  append_json_number(out_, "header_identifier", record.header_identifier);
  out_->append(",\"date\":[");
  for (int i = 0; i < kDateFields; ++i) {
    if (i > 0) out_->append(',');
    out_->append_number(record.date[i]);
  }
  out_->append("]}\n");
}

void ReportWriter::compressed(CompressionKind kind) {
  if (records_ != nullptr) return;
  Phrase phrase(&scratch_);
  add_compressed(phrase, kind);
  if (form_ == ReportForm::kText) {
    out_->append("listing: ");
    out_->append(scratch_);
    out_->append('\n');
    return;
  }
  out_->append("{\"type\":\"compressed\"");
  append_json_text(out_, "kind", compression_name(kind));
  append_json_text(out_, "text", scratch_);
  out_->append("}\n");
}

void ReportWriter::stop(const Stop& record) {
  if (records_ != nullptr) {
    records_->stop(record);
    return;
  }
  Phrase phrase(&scratch_);
  add_stop(phrase, record);
  if (form_ == ReportForm::kText) {
    out_->append(scratch_);
    out_->append('\n');
    return;
  }
  out_->append("{\"type\":\"stop\"");
  // Line and columns are written even when 0, so a script finds the same members in every stop;
  // the text form leaves out a place that is not known.
  append_json_number(out_, "line", record.line);
  append_json_number(out_, "first_column", record.first_column);
  append_json_number(out_, "last_column", record.last_column);
  // Written whole with its own comma, since the helpers above write only numbers and strings.
  out_->append(record.end_of_listing ? ",\"end_of_listing\":true"
                                     : ",\"end_of_listing\":false");
  append_json_text(out_, "message", record.message);
  append_json_text(out_, "diagnostic", record.diagnostic);
  append_json_text(out_, "text", scratch_);
  out_->append("}\n");
}

void ReportWriter::summary(const Summary& record) {
  if (records_ != nullptr) return;
  // The total is the sum over the reasons, so it agrees with the counts listed by reason below.
  std::int64_t not_decoded = 0;
  for (const std::int64_t count : record.not_decoded) not_decoded += count;
  if (form_ == ReportForm::kText) {
    // summary: 76 lines read, 12 messages decoded, 2 header lines not decoded
    // summary: 1 not decoded: the year does not begin with 20
    // summary: msgdecode would exit with status 0
    Phrase phrase(&scratch_);
    // Here scratch_ gathers several lines, each with its own "summary: " and line end, where other
    // records keep to one line without the end.
    phrase.add("summary: ");
    add_count(phrase, record.lines_read, "line read", "lines read");
    phrase.add(", ");
    add_count(phrase, record.messages_decoded, "message decoded",
              "messages decoded");
    phrase.add(", ");
    add_count(phrase, not_decoded, "header line not decoded",
              "header lines not decoded");
    phrase.add("\n");
    for (int i = 0; i < kNotDecodedReasons; ++i) {
      // The text skips reasons that never occurred; the JSON form below writes every key, with 0
      // where there were none.
      if (record.not_decoded[i] == 0) continue;
      phrase.add("summary: ")
          .add(record.not_decoded[i])
          .add(" not decoded: ")
          .add(reason_summary(static_cast<Reason>(i)))
          .add("\n");
    }
    phrase.add("summary: msgdecode would exit with status ")
        .add(record.exit_status)
        .add("\n");
    out_->append(scratch_);
    return;
  }
  out_->append("{\"type\":\"summary\"");
  append_json_number(out_, "lines_read", record.lines_read);
  append_json_number(out_, "messages_decoded", record.messages_decoded);
  append_json_number(out_, "header_lines_not_decoded", not_decoded);
  out_->append(",\"reasons\":{");
  for (int i = 0; i < kNotDecodedReasons; ++i) {
    if (i > 0) out_->append(',');
    append_json_string(out_, reason_name(static_cast<Reason>(i)));
    out_->append(':');
    out_->append_number(record.not_decoded[i]);
  }
  out_->append('}');
  // The comma this writes first separates the member from the "reasons" object just closed.
  append_json_number(out_, "exit_status", record.exit_status);
  out_->append("}\n");
}

}  // namespace msgdecode
