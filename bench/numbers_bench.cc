// The per-field number routines: sensor word decoding, real and integer
// field output in the decoded line's formats, and real field input of sensor
// words, each beside the plain way it goes around.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "decoder/sensor_word.h"
#include "textio/field_input.h"
#include "textio/field_output.h"

namespace {

// The decoded value of every sensor word 0 .. 65535, in word order.
const std::vector<float>& every_decoded_value() {
  static const std::vector<float> values = [] {
    std::vector<float> all;
    all.reserve(65536);
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
      all.push_back(msgdecode::decode_sensor_word(static_cast<float>(word)));
    }
    return all;
  }();
  return values;
}

void BM_DecodeSensorWord(benchmark::State& state) {
  std::uint32_t word = 0;
  for (auto _ : state) {
    float decoded = msgdecode::decode_sensor_word(static_cast<float>(word));
    benchmark::DoNotOptimize(decoded);
    word = (word + 1) & 0xFFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSensorWord);

// Sixteen words at once, as a message's are decoded.
void BM_DecodeSixteenSensorWords(benchmark::State& state) {
  float words[16];
  float decoded[16];
  std::uint32_t word = 0;
  for (auto _ : state) {
    for (float& w : words) {
      w = static_cast<float>(word);
      word = (word + 1) & 0xFFFF;
    }
    msgdecode::decode_sixteen_sensor_words(words, decoded);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_DecodeSixteenSensorWords);

using FormatReal = void (*)(float, std::int32_t, std::int32_t, char*);

// Formats every value a 16-bit word decodes to in turn, through `format`.
void format_every_value(benchmark::State& state, FormatReal format,
                        std::int32_t width, std::int32_t decimals) {
  const std::vector<float>& values = every_decoded_value();
  char text[16];
  std::size_t i = 0;
  for (auto _ : state) {
    format(values[i], width, decimals, text);
    benchmark::DoNotOptimize(text);
    benchmark::ClobberMemory();
    i = (i + 1) & 0xFFFF;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatRealFieldF10_3(benchmark::State& state) {
  format_every_value(state, msgdecode::format_real_field, 10, 3);
}
BENCHMARK(BM_FormatRealFieldF10_3);

void BM_FormatRealFieldF8_0(benchmark::State& state) {
  format_every_value(state, msgdecode::format_real_field, 8, 0);
}
BENCHMARK(BM_FormatRealFieldF8_0);

// The digit string itself, which the two above go around where they can.
void BM_FormatRealFieldByDigitsF10_3(benchmark::State& state) {
  format_every_value(state, msgdecode::format_real_field_by_digits, 10, 3);
}
BENCHMARK(BM_FormatRealFieldByDigitsF10_3);

void BM_FormatRealFieldByDigitsF8_0(benchmark::State& state) {
  format_every_value(state, msgdecode::format_real_field_by_digits, 8, 0);
}
BENCHMARK(BM_FormatRealFieldByDigitsF8_0);

// The decoded line's integer fields: the year, a two-digit date field and a
// header identifier.
void BM_FormatIntegerField(benchmark::State& state) {
  char text[16];
  std::int32_t value = 0;
  for (auto _ : state) {
    msgdecode::format_integer_field(2000 + (value & 31), 4, 1, text);
    msgdecode::format_integer_field(value & 63, 2, 1, text + 4);
    msgdecode::format_integer_field(value * 7919 & 0x7FFFFF, 7, 1, text + 6);
    benchmark::DoNotOptimize(text);
    benchmark::ClobberMemory();
    ++value;
  }
  state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_FormatIntegerField);

using ParseReal = bool (*)(const char*, std::int32_t, std::int32_t, float*);

// Sensor word fields as the date and continuation lines hold them: eleven
// columns, the word right-justified, converted through `parse`.
void parse_sensor_words(benchmark::State& state, ParseReal parse) {
  constexpr int kFields = 4096;
  std::vector<char> fields(kFields * 12);
  for (int i = 0; i < kFields; ++i) {
    std::snprintf(&fields[static_cast<std::size_t>(i) * 12], 12, "%11u",
                  (static_cast<unsigned>(i) * 40503u) & 0xFFFFu);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    float value;
    bool ok = parse(&fields[i * 12], 11, 0, &value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
    i = (i + 1) & (kFields - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseRealFieldSensorWord(benchmark::State& state) {
  parse_sensor_words(state, msgdecode::parse_real_field);
}
BENCHMARK(BM_ParseRealFieldSensorWord);

}  // namespace
