// Text line input: the listing read as lines through the text stream's
// window, fields cut from the current line, and a step back one line. A
// line ends at a line feed; carriage returns are dropped, a tab becomes
// blanks to the next tab stop (width 0 keeps it), every other byte stays.
//   "A\r\nB" -> "A", "B", end of input; "A\rB\n" -> "AB";
//   "ab\tc" -> "ab      c"
#ifndef MSGDECODE_TEXTIO_LINE_INPUT_H_
#define MSGDECODE_TEXTIO_LINE_INPUT_H_

#include <cstdint>
#include <cstring>

#include "textio/byte_scan.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Tabs are expanded exactly up to this column; the blanks that a tab would
// add beyond it are one blank. No read of the program looks beyond its
// layouts' last column (78), except the free-form read of a header line,
// which takes any run of blanks alike, so every value read is the same as
// with the whole expansion, while a tab costs at most this many characters
// however large TABSIZE is. With a tab width of 8, "ab\t" after 4090
// characters brings the line to 4096, a further "\t" adds one blank.
inline constexpr std::int32_t kExactTabColumns = 4096;

// The current line of one read statement. Its text is valid until the next
// line is fetched from any stream of the run; it is the line side of a
// layout walk.
struct InputLine {
  TextStream* stream = nullptr;
  const char* text = "";
  std::int32_t length = 0;
  std::int32_t column = 0;  // 0-based start of the next field

  // A skip field: moves the column right, never past the end of the line.
  void skip(std::int32_t columns) {
    column = columns < length - column ? column + columns : length;
  }
  // The end entry's new-line action: fetches the next line; false at end
  // of input.
  bool advance_line();
};

// A line of the stream's window looked at where it stands, as a fetch would
// give it: `whole` when the fetch reads it in place (no carriage return but
// the one before its line feed, no tab to expand), and then `length` is its
// length without its line end; otherwise `length` counts only the
// characters before the first one the fetch would drop or expand, which
// the fetch gives unchanged.
//   "01463 12\r\n" -> whole, length 8; "      2020 ...78 columns...\tnote\n"
//   -> not whole, length 78.
struct LineInPlace {
  const char* text = "";
  std::int32_t length = 0;
  std::int32_t next = 0;  // where the line after it starts in the window
  bool whole = false;
};

// Near the window's end (kEarlyReadRoom bytes left at most), a stream that
// reads early (TextStream::reads_early) makes the window's next read now:
// the same read at the same offset, its failure kept for the moment the
// window reaches its end. True when the window holds more bytes.
inline constexpr std::int32_t kEarlyReadRoom = 4096;
bool read_on_early(TextStream* stream);

// The line that starts at byte `start` of the window; false when its line
// feed is not in the window (a fetch would read the file for it). Inline:
// the one pass and every fetch look at each line through it.
inline bool line_in_place(const TextStream& stream, std::int32_t start,
                          LineInPlace* line);

// Moves the stream past `count` lines looked at in place, the last of them
// ending before byte `next` of the window: as `count` fetches would leave
// it.
inline void consume_lines(TextStream* stream, std::int32_t next,
                          std::int32_t count) {
  stream->read_position = next;
  stream->line_count += count;
}

// Fetches the next line of line->stream into *line, column 0. Gives false
// when end of input is met: every fetch then meets end of input again until
// a step back. The line count rises either way. A system failure while
// reading ends the run with its diagnostic.
bool fetch_line(InputLine* line);

inline bool InputLine::advance_line() { return fetch_line(this); }

// The characters of a line that come before the first one a fetch drops or
// expands (line_in_place, for a line that is not whole).
std::int32_t unchanged_prefix(const TextStream& stream, const char* text,
                              std::int32_t length);

inline bool line_in_place(const TextStream& stream, std::int32_t start,
                          LineInPlace* line) {
  const unsigned char* p = stream.block + start;
  const unsigned char* feed = nullptr;
  const LineScan scan = kernels::scan_line(p, stream.block + stream.block_bytes,
                                           stream.tab_width, &feed);
  if (scan == LineScan::kNoLineFeed) return false;
  auto size = static_cast<std::int32_t>(feed - p);
  line->next = start + size + 1;
  if (size > 0 && feed[-1] == '\r') --size;
  line->text = reinterpret_cast<const char*>(p);
  line->whole = scan == LineScan::kClean;
  line->length =
      line->whole ? size : unchanged_prefix(stream, line->text, size);
  return true;
}

// Cuts a field of `width` columns at the current column and advances past
// it: *text gets its start, the result is its length, which is less than
// width when the line ends first (the missing columns read as blanks). In a
// numeric field a comma ends the field early and is consumed: "12,345"
// through two four-column integer fields gives "12" and "345".
inline std::int32_t take_field(InputLine* line, std::int32_t width,
                               bool numeric, const char** text) {
  const char* start = line->text + line->column;
  const std::int32_t room = line->length - line->column;
  std::int32_t size = width < room ? width : room;
  *text = start;
  if (numeric && size > 0) {
    const void* comma = std::memchr(start, ',', static_cast<std::size_t>(size));
    if (comma != nullptr) {
      size = static_cast<std::int32_t>(static_cast<const char*>(comma) - start);
      line->column += size + 1;
      return size;
    }
  }
  line->column += size;
  return size;
}

// The character at the current column, advancing past it; -1 at the end of
// the line.
inline int next_character(InputLine* line) {
  if (line->column == line->length) return -1;
  return static_cast<unsigned char>(line->text[line->column++]);
}

// Gives back the character just taken by next_character.
inline void put_back(InputLine* line) { --line->column; }

// Repositions the stream at the start of the line most recently read,
// searching the window backwards (reading the file before it again only
// beyond its first byte). At the start of the file it changes nothing;
// after end of input it clears the flag, so the next fetch meets it again.
void move_back_one_line(TextStream* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_LINE_INPUT_H_
