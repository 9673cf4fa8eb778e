// Searching a block of bytes backwards, the same on every platform (the C
// library's backward search is not on all of them).
#ifndef MSGDECODE_TEXTIO_BYTE_SEARCH_H_
#define MSGDECODE_TEXTIO_BYTE_SEARCH_H_

#include <bit>
#include <cstddef>

#if defined(__SSE2__) && !defined(MSGDECODE_NO_VECTORS)
#include <emmintrin.h>
#endif

namespace msgdecode {

// The last of the first `count` bytes of `bytes` that equals `byte`, or
// nullptr when none does.
//   find_last_byte("ab\ncd\nef", 8, '\n') -> bytes + 5
//   find_last_byte("ab\ncd\nef", 5, '\n') -> bytes + 2
//   find_last_byte("abc", 3, '\n')        -> nullptr
inline const unsigned char* find_last_byte(const unsigned char* bytes,
                                           std::size_t count,
                                           unsigned char byte) {
#if defined(__SSE2__) && !defined(MSGDECODE_NO_VECTORS)
  // Sixteen bytes at a time from the end while sixteen remain; the plain
  // loop below takes the rest (and everything when built without vectors).
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  while (count >= 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (mask != 0) return bytes + count - 16 + (std::bit_width(mask) - 1);
    count -= 16;
  }
#endif
  while (count > 0) {
    --count;
    if (bytes[count] == byte) return bytes + count;
  }
  return nullptr;
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_BYTE_SEARCH_H_
