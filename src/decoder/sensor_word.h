// Decoding of one 16-bit sensor word: bit 1 (weight 32768) the sign, bits 2
// and 3 the scale code (divisor 1, 10, 100, 1000), bits 4 to 16 the
// magnitude 0 to 8191.
#ifndef MSGDECODE_DECODER_SENSOR_WORD_H_
#define MSGDECODE_DECODER_SENSOR_WORD_H_

namespace msgdecode {

// Single-precision arithmetic throughout; the quotient is the correctly
// rounded division by the divisor.
//   45131 -> -417.1f, 17618 -> 12.34f, 32768 -> -0.0f, 65535 -> -8.191f,
//   -5 -> 0, 3.5 -> 3, NaN -> 0
float decode_sensor_word(float word);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_SENSOR_WORD_H_
