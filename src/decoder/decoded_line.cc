#include "decoder/decoded_line.h"

#include "decoder/layouts.h"
#include "textio/line_output.h"

namespace msgdecode {

void write_decoded_line(Connection* out, const MessageRecord& record,
                        const float decoded[kSensorWords]) {
  constexpr int kValues = kDateFields + 1 + kSensorWords;
  OutputValue values[kValues];
  int n = 0;
  for (int i = 0; i < kDateFields; ++i) {
    values[n++] = integer_value(record.date[i]);
  }
  values[n++] = integer_value(record.header_identifier);
  for (int i = 0; i < kSensorWords; ++i) values[n++] = real_value(decoded[i]);
  write_through_layout(out, kDecodedLineLayout, values, kValues);
}

}  // namespace msgdecode
