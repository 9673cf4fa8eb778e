#include "textio/byte_search.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace msgdecode {
namespace {

const unsigned char* bytes_of(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

TEST(FindLastByte, FindsTheLastMatchWithinTheCount) {
  // Line feeds at offsets 2, 5, 20 and 37: the counts below put them at
  // either end of a sixteen-byte step, inside one, or in the rest before it.
  const char text[] = "ab\ncd\nfghijklmnopqrs\nvwxyzABCDEFGHIJK\nMN";
  static_assert(sizeof text == 41);
  const unsigned char* bytes = bytes_of(text);
  const struct {
    std::size_t count;
    std::ptrdiff_t expected;  // offset of the match, -1 for none
  } cases[] = {
      {40, 37}, {38, 37}, {37, 20}, {36, 20}, {21, 20}, {20, 5}, {17, 5},
      {16, 5},  {6, 5},   {5, 2},   {3, 2},   {2, -1},  {0, -1},
  };
  for (const auto& c : cases) {
    const unsigned char* found = find_last_byte(bytes, c.count, '\n');
    EXPECT_EQ(found == nullptr ? -1 : found - bytes, c.expected) << c.count;
  }
}

TEST(FindLastByte, MatchesEveryByteValue) {
  unsigned char block[256];
  for (int i = 0; i < 256; ++i) block[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 256; ++i) {
    const auto value = static_cast<unsigned char>(i);
    EXPECT_EQ(find_last_byte(block, sizeof block, value), block + i) << i;
    EXPECT_EQ(find_last_byte(block, static_cast<std::size_t>(i), value),
              nullptr)
        << i;
  }
}

}  // namespace
}  // namespace msgdecode
