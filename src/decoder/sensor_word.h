// Decoding of one 16-bit sensor word: bit 1 (weight 32768) the sign, bits 2
// and 3 the scale code (divisor 1, 10, 100, 1000), bits 4 to 16 the
// magnitude 0 to 8191.
#ifndef MSGDECODE_DECODER_SENSOR_WORD_H_
#define MSGDECODE_DECODER_SENSOR_WORD_H_

#include <bit>
#include <cstdint>

#include "runtime/exact_float.h"

#if defined(__SSE2__) && !defined(MSGDECODE_NO_VECTORS)
#define MSGDECODE_SENSOR_WORD_SSE2 1
#include <emmintrin.h>
#else
#define MSGDECODE_SENSOR_WORD_SSE2 0
#endif

namespace msgdecode {

// Single-precision arithmetic throughout; the quotient is the correctly
// rounded division by the divisor.
//   45131 -> -417.1f, 17618 -> 12.34f, 32768 -> -0.0f, 65535 -> -8.191f,
//   -5 -> 0, 3.5 -> 3, NaN -> 0
//
// The bit-by-bit reading of a word compares the remainder with 32768, 16384,
// ..., 1 and subtracts each weight it reaches. For a word from 0 up to 65536
// the remainder before weight t is always below 2t, so every subtraction is
// exact and the sixteen bits are those of the word's whole part. A word of
// 65535 or more (or +infinity) keeps at least t before every weight and sets
// all sixteen bits; a negative word, -0 or a NaN reaches no weight and sets
// none. The code is therefore the whole part of the word clamped to
// 0 .. 65535, with a NaN taken as 0, and no loop is needed.
//
// The magnitude (bits 4 to 16) is a whole number below 8192 and so exact in
// single precision; the sign bit flips the sign of the magnitude itself, so
// that 32768 gives negative zero; the quotient is one correctly rounded
// single-precision division (a division by 1 changes nothing, not even the
// sign of zero). Inline: the driver decodes the sixteen words of every
// message in one loop.
inline float decode_sensor_word(float word) {
  // Scale divisor by scale code (bit 2, bit 3).
  constexpr float kScaleDivisor[4] = {1.0f, 10.0f, 100.0f, 1000.0f};
  float clamped = word >= 0.0f ? word : 0.0f;  // a NaN fails the comparison
  clamped = clamped < 65535.0f ? clamped : 65535.0f;
  const std::uint32_t code = static_cast<std::uint32_t>(clamped);
  const float magnitude = static_cast<float>(code & 0x1FFFu);
  const float signed_magnitude = std::bit_cast<float>(
      std::bit_cast<std::uint32_t>(magnitude) ^ ((code & 0x8000u) << 16));
  return signed_magnitude / kScaleDivisor[(code >> 13) & 3u];
}

// The sixteen words of a message decoded at once: decoded[i] is
// decode_sensor_word(words[i]), bit for bit.
//   {45131, 17618, 32768, NaN, ...} -> {-417.1f, 12.34f, -0.0f, 0.0f, ...}
//
// With SSE2, four words to a vector: the clamp to 0 .. 65535 is a maximum
// with 0 (which gives its second operand, 0, for a NaN) and a minimum with
// 65535, and the division is the same correctly rounded single-precision
// division as the scalar one. The divisor 10^s of scale code s is the cubic
// ((121.5 s - 324) s + 211.5) s + 1, which is 1, 10, 100 and 1000 at s = 0,
// 1, 2, 3 with every step exact in single precision (halves of whole
// numbers below 2^23): four lanes take their divisors with no table. Without
// SSE2 (or under MSGDECODE_NO_VECTORS) it is the scalar decoder word by word.
inline void decode_sixteen_sensor_words(const float words[16],
                                        float decoded[16]) {
#if MSGDECODE_SENSOR_WORD_SSE2
  struct alignas(16) Constants {
    float top[4];
    std::int32_t masks[3][4];
    float cubic[4][4];
  };
  static constexpr Constants kConstants = {
      {65535.0f, 65535.0f, 65535.0f, 65535.0f},
      {{0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF},
       {0x8000, 0x8000, 0x8000, 0x8000},
       {3, 3, 3, 3}},
      {{121.5f, 121.5f, 121.5f, 121.5f},
       {-324.0f, -324.0f, -324.0f, -324.0f},
       {211.5f, 211.5f, 211.5f, 211.5f},
       {1.0f, 1.0f, 1.0f, 1.0f}}};
  // Read through a pointer the compiler cannot follow, so that each
  // constant is an operand in memory rather than built anew in a register
  // (a load and a shuffle) for every message: 3 instructions per message.
  const Constants* constants = &kConstants;
  asm("" : "+r"(constants));
  const auto mask = [constants](int i) {
    return _mm_load_si128(
        reinterpret_cast<const __m128i*>(constants->masks[i]));
  };
  const auto cubic = [constants](int i) {
    return _mm_load_ps(constants->cubic[i]);
  };
  for (int i = 0; i < 16; i += 4) {
    const __m128 clamped =
        _mm_min_ps(_mm_max_ps(_mm_loadu_ps(words + i), _mm_setzero_ps()),
                   _mm_load_ps(constants->top));
    const __m128i code = _mm_cvttps_epi32(clamped);
    const __m128 magnitude = _mm_cvtepi32_ps(_mm_and_si128(code, mask(0)));
    const __m128 sign =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(code, mask(1)), 16));
    const __m128 scale =
        _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(code, 13), mask(2)));
    __m128 divisor = _mm_add_ps(_mm_mul_ps(cubic(0), scale), cubic(1));
    divisor = _mm_add_ps(_mm_mul_ps(divisor, scale), cubic(2));
    divisor = _mm_add_ps(_mm_mul_ps(divisor, scale), cubic(3));
    _mm_storeu_ps(decoded + i,
                  _mm_div_ps(_mm_xor_ps(magnitude, sign), divisor));
  }
#else
  for (int i = 0; i < 16; ++i) decoded[i] = decode_sensor_word(words[i]);
#endif
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_SENSOR_WORD_H_
