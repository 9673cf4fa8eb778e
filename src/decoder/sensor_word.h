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

// The word's whole part clamped to 0 .. 65535 (a NaN as 0) is the code;
// the magnitude, signed by bit 1, over 10^scale, in single precision (why
// this is the bit-by-bit reading: docs/performance.md, "Fast paths").
//   45131 -> -417.1f, 17618 -> 12.34f, 32768 -> -0.0f, 65535 -> -8.191f,
//   -5 -> 0, 3.5 -> 3, NaN -> 0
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
// decode_sensor_word(words[i]), bit for bit; four to a vector with SSE2,
// the divisor 10^s from a cubic in the scale code s (docs/performance.md).
//   {45131, 17618, 32768, NaN, ...} -> {-417.1f, 12.34f, -0.0f, 0.0f, ...}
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
