// The message record: what one accepted message block gives.
#ifndef MSGDECODE_DECODER_MESSAGE_RECORD_H_
#define MSGDECODE_DECODER_MESSAGE_RECORD_H_

#include <cstdint>
#include <cstring>

#include "decoder/sensor_word.h"
#include "library/msgdecode/msgdecode.h"

namespace msgdecode {

// The date fields are those of a decoded message (kDateFields); one sensor
// word per decoded value.
inline constexpr int kSensorWords = kDecodedValues;

struct MessageRecord {
  // Date field 1 is the year; fields 2 to 7 are carried unchanged.
  std::int32_t date[kDateFields] = {};
  // Second whole number of the header line; kept from the last header line
  // that supplied one when a header line's free-form read leaves it alone.
  std::int32_t header_identifier = 0;
  // Sensor words 1 to 16: date line 1-4, continuation lines 5-16.
  float sensor_words[kSensorWords] = {};
};

// The decoded message of the block on lines first_line..last_line whose
// record is `record`: its date fields and header identifier, its sensor
// words decoded. The first block of examples/listing.txt (lines 4 to 8,
// sensor word 1 12345) gives line 4, last_line 8, values[0] 415.3f.
inline void decode_message(std::int64_t first_line, std::int64_t last_line,
                           const MessageRecord& record, Message* message) {
  message->line = first_line;
  message->last_line = last_line;
  std::memcpy(message->date, record.date, sizeof message->date);
  message->header_identifier = record.header_identifier;
  decode_sixteen_sensor_words(record.sensor_words, message->values);
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_MESSAGE_RECORD_H_
