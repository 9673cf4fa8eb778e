// Text line input: the input listing read as text lines through the
// text stream's window (see kWindowRead: 256 KiB at a time for a disk
// listing, with the last 64 KiB kept when it moves on), fields cut from the
// current line, and stepping back one line by searching the bytes
// backwards.
//
// A line is the bytes up to a line feed, without it. Carriage returns are
// dropped wherever they stand; a tab becomes blanks up to the next multiple
// of the stream's tab width (a width of 0 keeps tabs), within the exact
// tab columns (kExactTabColumns); every other byte, NUL and Ctrl-Z included,
// is kept unchanged. A last line without a line feed is delivered like any
// other, from a disk file, a pipe or a device alike. "A\r\nB" reads as the
// lines "A" and "B", then end of input; "A\rB\n" reads as the one line "AB";
// "ab\tc" reads as "ab      c".
#ifndef MSGDECODE_TEXTIO_LINE_INPUT_H_
#define MSGDECODE_TEXTIO_LINE_INPUT_H_

#include <cstdint>
#include <cstring>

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

// Fetches the next line of line->stream into *line, column 0. Gives false
// when end of input is met: every fetch then meets end of input again until
// a step back. The line count rises either way. A system failure while
// reading ends the run with its diagnostic.
bool fetch_line(InputLine* line);

inline bool InputLine::advance_line() { return fetch_line(this); }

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

// Repositions the stream at the start of the line most recently read (or
// stepped back to), searching backwards for the line feed before it within
// the window, and reading the file before the window again only where the
// search goes beyond the window's first byte. At the start of the file it
// changes nothing; after end of input it only clears the end-of-input flag,
// so that the next fetch meets end of input again and a further step back
// goes to the start of the last line. A system failure while reading the
// file again ends the run with its diagnostic.
//
// Each input stream remembers in its line cache the lines it fetched from
// the window as it now is: a line fetched again and a step back over a line
// fetched from it cost no search.
void move_back_one_line(TextStream* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_LINE_INPUT_H_
