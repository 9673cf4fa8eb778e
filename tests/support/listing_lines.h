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

// A block that decodes, then one whose second continuation line holds
// letters in sensor word 6: msgdecode stops at line 7, columns 42-52.
inline constexpr char kLetterListing[] =
    "01463 1\n"
    "      2020-04-30 12:34:56  1         10           11           12"
    "           13\n"
    "                                     14           15           16"
    "           17\n"
    "                                     18           19           20"
    "           21\n"
    "                                     22           23           24"
    "           25\n"
    "01463 2\n"
    "      2020-04-30 12:34:56  1          1          ABC            3"
    "            4\n"
    "                                      1            2            3"
    "            4\n"
    "                                      1            2            3"
    "            4\n"
    "                                      1            2            3"
    "            4\n";

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_LISTING_LINES_H_
