// The message record: what one accepted message block gives.
#ifndef MSGDECODE_DECODER_MESSAGE_RECORD_H_
#define MSGDECODE_DECODER_MESSAGE_RECORD_H_

#include <cstdint>

namespace msgdecode {

inline constexpr int kDateFields = 7;
inline constexpr int kSensorWords = 16;

struct MessageRecord {
  // Date field 1 is the year; fields 2 to 7 are carried unchanged.
  std::int32_t date[kDateFields] = {};
  // Second whole number of the header line; kept from the last header line
  // that supplied one when a header line's free-form read leaves it alone.
  std::int32_t header_identifier = 0;
  // Sensor words 1 to 16: date line 1-4, continuation lines 5-16.
  float sensor_words[kSensorWords] = {};
};

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_MESSAGE_RECORD_H_
