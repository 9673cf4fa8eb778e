// Pieces of listing lines that tests build their listings from.
#ifndef MSGDECODE_TESTS_SUPPORT_LISTING_LINES_H_
#define MSGDECODE_TESTS_SUPPORT_LISTING_LINES_H_

#include <cstdio>
#include <string>

namespace msgdecode::testing {

// Four sensor word fields holding first to first + 3, each right-justified
// in 11 columns, two blanks apart: the 50 columns after a line's 28th.
//   sensor_words(1) -> "          1            2            3            4"
inline std::string sensor_words(int first) {
  char text[64];
  std::snprintf(text, sizeof text, "%11d  %11d  %11d  %11d", first, first + 1,
                first + 2, first + 3);
  return text;
}

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_LISTING_LINES_H_
