#include "textio/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace msgdecode {
namespace {

// What the line scan must find, stated byte by byte.
LineScan plain_line_scan(const std::string& bytes, std::int32_t tab_width,
                         std::size_t* feed) {
  const std::size_t found = bytes.find('\n');
  if (found == std::string::npos) return LineScan::kNoLineFeed;
  *feed = found;
  std::size_t size = found;
  if (size > 0 && bytes[size - 1] == '\r') --size;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || (tab_width != 0 && bytes[i] == '\t')) {
      return LineScan::kToGather;
    }
  }
  return LineScan::kClean;
}

using ScanLine = LineScan (*)(const unsigned char*, const unsigned char*,
                              std::int32_t, const unsigned char**);

void expect_line_scan(ScanLine scan, const char* version,
                      const std::string& bytes, std::int32_t tab_width) {
  std::size_t want_feed = 0;
  const LineScan want = plain_line_scan(bytes, tab_width, &want_feed);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* feed = nullptr;
  const LineScan got = scan(p, p + bytes.size(), tab_width, &feed);
  ASSERT_EQ(got, want) << version << " tab width " << tab_width << " on \""
                       << bytes << "\"";
  if (want != LineScan::kNoLineFeed) {
    ASSERT_EQ(static_cast<std::size_t>(feed - p), want_feed)
        << version << " on \"" << bytes << "\"";
  }
}

void expect_every_line_scan(const std::string& bytes) {
  for (const std::int32_t tab_width : {0, 8}) {
    expect_line_scan(scalar::scan_line, "scalar", bytes, tab_width);
#if MSGDECODE_BYTE_SCAN_SSE2
    expect_line_scan(sse2::scan_line, "sse2", bytes, tab_width);
#endif
  }
}

// Lines of up to 50 bytes with one or two of the bytes that matter placed at
// every position, across the 16-byte chunks of the vector scan and its tail:
// a carriage return before the line feed, one inside, a tab, a second line
// feed, and bytes just around them ('\x0b', '\x0e', 0x8d with its high bit).
TEST(ByteScan, LineScanOnPlacedBytes) {
  const char specials[] = {'\n', '\r', '\t', '\x0b', '\x0e', '\x8d', '\0'};
  for (std::size_t length = 0; length <= 50; ++length) {
    const std::string plain(length, 'x');
    expect_every_line_scan(plain);
    for (std::size_t i = 0; i < length; ++i) {
      for (const char a : specials) {
        std::string one = plain;
        one[i] = a;
        expect_every_line_scan(one);
        for (std::size_t j = i + 1; j < length; ++j) {
          for (const char b : {'\n', '\r', '\t'}) {
            std::string two = one;
            two[j] = b;
            expect_every_line_scan(two);
          }
        }
      }
    }
  }
}

TEST(ByteScan, LineScanOnRandomBytes) {
  std::mt19937 random(12);
  const char alphabet[] = {'\n', '\r', '\t', ' ', 'A', '\x0e', '\xff'};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 70, ' ');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    expect_every_line_scan(bytes);
  }
}

// What the backward search must find: the last match among the first
// `count` bytes, as std::string::rfind finds it.
using FindLastByte = const unsigned char* (*)(const unsigned char*, std::size_t,
                                              unsigned char);

void expect_last_byte(FindLastByte find, const char* version,
                      const std::string& bytes, std::size_t count, char byte) {
  const std::size_t want =
      count == 0 ? std::string::npos : bytes.rfind(byte, count - 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* got = find(p, count, static_cast<unsigned char>(byte));
  ASSERT_EQ(
      got == nullptr ? std::string::npos : static_cast<std::size_t>(got - p),
      want)
      << version << " count " << count << " on \"" << bytes << "\"";
}

// Every count of the bytes, so that each match and each miss lands at every
// place of the 16-byte chunks and of the first bytes before them.
void expect_every_last_byte(const std::string& bytes, char byte) {
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    expect_last_byte(scalar::find_last_byte, "scalar", bytes, count, byte);
#if MSGDECODE_BYTE_SCAN_SSE2
    expect_last_byte(sse2::find_last_byte, "sse2", bytes, count, byte);
#endif
  }
}

// Line feeds at offsets 2, 5, 20 and 37 of 40 bytes, then every byte value
// sought in a block holding each once.
TEST(ByteScan, LastByteOnPlacedBytes) {
  expect_every_last_byte("ab\ncd\nfghijklmnopqrs\nvwxyzABCDEFGHIJK\nMN", '\n');
  std::string every(256, '\0');
  for (int i = 0; i < 256; ++i)
    every[static_cast<std::size_t>(i)] = static_cast<char>(i);
  for (int i = 0; i < 256; ++i) {
    expect_last_byte(scalar::find_last_byte, "scalar", every, every.size(),
                     static_cast<char>(i));
#if MSGDECODE_BYTE_SCAN_SSE2
    expect_last_byte(sse2::find_last_byte, "sse2", every, every.size(),
                     static_cast<char>(i));
#endif
  }
}

TEST(ByteScan, LastByteOnRandomBytes) {
  std::mt19937 random(13);
  const char others[] = {'A', ' ', '\x8a', '\x0b'};
  for (int round = 0; round < 5000; ++round) {
    std::string bytes(random() % 70, ' ');
    // Line feeds rare or common, by round.
    const unsigned odds = round % 2 == 0 ? 40 : 3;
    for (char& c : bytes) {
      c = random() % odds == 0 ? '\n' : others[random() % sizeof others];
    }
    expect_every_last_byte(bytes, '\n');
  }
}

// The fixed-column looks against their statement byte by byte, scalar and
// vector alike: every byte value at every place of 78 (or 16) bytes that
// are otherwise digits and blanks.
TEST(ByteScan, FixedColumnLooksOnPlacedBytes) {
  std::string bytes(96, ' ');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 3 != 0) bytes[i] = static_cast<char>('0' + i % 10);
  }
  for (std::size_t at = 0; at < 80; ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(value);
      const auto* p = reinterpret_cast<const unsigned char*>(changed.data());
      const bool want_clear = at >= 78 || value > 13;
      std::uint32_t want_digits = 0;
      std::uint32_t want_blanks = 0;
      for (int i = 0; i < 16; ++i) {
        if (changed[static_cast<std::size_t>(i)] >= '0' &&
            changed[static_cast<std::size_t>(i)] <= '9') {
          want_digits |= 1u << i;
        }
        if (changed[static_cast<std::size_t>(i)] == ' ') want_blanks |= 1u << i;
      }
      const std::size_t feed = changed.find('\n');
      const int want_feed = feed < 16 ? static_cast<int>(feed) : 16;
      ASSERT_EQ(scalar::no_low_control<78>(p), want_clear)
          << at << " " << value;
      ASSERT_EQ(scalar::first_line_feed_in_16(p), want_feed) << at;
      ASSERT_EQ(scalar::digit_lanes(p), want_digits) << at << " " << value;
      ASSERT_EQ(scalar::blank_lanes(p), want_blanks) << at << " " << value;
#if MSGDECODE_BYTE_SCAN_SSE2
      ASSERT_EQ(sse2::no_low_control<78>(p), want_clear) << at << " " << value;
      ASSERT_EQ(sse2::first_line_feed_in_16(p), want_feed) << at;
      ASSERT_EQ(sse2::digit_lanes(p), want_digits) << at << " " << value;
      ASSERT_EQ(sse2::blank_lanes(p), want_blanks) << at << " " << value;
#endif
    }
  }
}

}  // namespace
}  // namespace msgdecode
