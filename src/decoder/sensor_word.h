// Decoding of one 16-bit sensor word: bit 1 (weight 32768) the sign, bits 2
// and 3 the scale code (divisor 1, 10, 100, 1000), bits 4 to 16 the
// magnitude 0 to 8191.
#ifndef MSGDECODE_DECODER_SENSOR_WORD_H_
#define MSGDECODE_DECODER_SENSOR_WORD_H_

#include <bit>
#include <cstdint>

#include "runtime/exact_float.h"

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

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_SENSOR_WORD_H_
