// Listings whose blocks, rejections, identifiers and stops fall across the
// threaded engine's chunk edges in every way, when the edges are forced at
// every byte or every few bytes: the boundary cases that threaded decoding
// and the library's threaded reads are checked on against one thread.
#ifndef MSGDECODE_TESTS_DECODER_BOUNDARY_LISTINGS_H_
#define MSGDECODE_TESTS_DECODER_BOUNDARY_LISTINGS_H_

#include <cstdio>
#include <string>
#include <vector>

namespace msgdecode::testing::boundary {

inline std::string words(const char* lead, int first) {
  char line[128];
  std::snprintf(line, sizeof line, "%s%11d  %11d  %11d  %11d\n", lead, first,
                first + 1, first + 2, first + 3);
  return line;
}

inline const char kContinuation[] = "                            ";

// A block with the given header line; the date line's year and sensor word
// 1 are given, the other words count up from `base`.
inline std::string block(const std::string& header, const char* year = "2020",
                         int base = 100) {
  char date[64];
  std::snprintf(date, sizeof date, "      %s-04-30 12:34:56 %2d", year,
                base % 100);
  return header + "\n" + words(date, base) + words(kContinuation, base + 4) +
         words(kContinuation, base + 8) + words(kContinuation, base + 12);
}

// One boundary case: its listing, and the old table it is decoded over
// ("" for none).
struct Case {
  const char* name;
  std::string listing;
  std::string old_table;
};

inline std::vector<Case> boundary_cases() {
  const std::string old_table(60000, 'x');
  return {
      {"blocks back to back, every one across several edges",
       block("01463 1") + block("01463 2") + block("01463 3", "2020", 2019),
       ""},
      {"a header line directly followed by another: steps back over the "
       "edge, rejections of the date and continuation lines",
       "01463 7\n" + block("01463 8") + "remark\n" + block("01463 9"), ""},
      {"a header line without an identifier: the free-form read runs into "
       "the next line and the block with it",
       block("01463 5") + "01463\n 777\n" + block("", "2020", 300).substr(1) +
           block("01463 6"),
       ""},
      {"the carried identifier: a null value and a slash take the last one "
       "given, also by a block rejected after the free-form read",
       block("01463 41") + block("01463 ,,") + block("01463 42", "1999") +
           block("01463 /") + "junk\n" + block("01463 , 9") +
           block("01463 2*,"),
       ""},
      {"the first block header line made of the tag alone at the start",
       "01463\n" + block("01463 11") + block("01463 ,"), ""},
      {"an empty line inside a block, a short block, a long remark",
       block("01463 1") + "01463 2\n\n" + block("01463 3").substr(8) +
           std::string(3000, 'r') + "\n" + block("01463 4"),
       ""},
      {"tabs and carriage returns",
       "01463\t12\r\n" + block("01463 13") + "\t\tremark\r\r\n" +
           block("01463 14"),
       ""},
      {"a stop in a middle block while later chunks are done",
       block("01463 1") + block("01463 2") +
           "01463 3\n      2020-04-30 12:34:56  1        ABC\n" +
           words(kContinuation, 1) + words(kContinuation, 2) +
           words(kContinuation, 3) + block("01463 4") + block("01463 5"),
       ""},
      {"the end of the listing in a header line's numbers",
       block("01463 1") + "01463\n\n\n\n", ""},
      {"the first-write cut of a longer old table",
       block("01463 1") + block("01463 2"), old_table},
      {"no message: the old table stays", "remark\n01463 5\nremark\n",
       old_table},
      {"a last line without a line feed",
       block("01463 1") +
           block("01463 2").substr(0, block("01463 2").size() - 1),
       ""},
  };
}

}  // namespace msgdecode::testing::boundary

#endif  // MSGDECODE_TESTS_DECODER_BOUNDARY_LISTINGS_H_
