// Powers of ten for the decimal conversions of real fields. Both are built
// by square-and-multiply from 10.0, taking the exponent's bits from the
// lowest up, so that each product is rounded exactly where the conversion
// rules round it.
#ifndef MSGDECODE_TEXTIO_POWER_OF_TEN_H_
#define MSGDECODE_TEXTIO_POWER_OF_TEN_H_

#include <array>
#include <cstdint>

namespace msgdecode {

// 10^exponent for reading a real field: every product of the
// square-and-multiply is rounded to 53 significant bits without any limit on
// its binary exponent, and only the finished power is rounded to double, so
// a power beyond the double range is +infinity.
//   0 -> 1.0, 22 -> 1e22 (exact), 23 -> 9.9999999999999991611e22,
//   308 -> 1.0000000000000006097e308 (rounded on the way, not the double
//   nearest 1e308), 309 -> +infinity, 4294967295 -> +infinity
double input_power_of_ten(std::uint32_t exponent);

// 10^exponent for writing a real field: square-and-multiply in plain double
// arithmetic, each product rounded to nearest.
//   3 -> 1000.0, 22 -> 1e22 (exact), 23 -> 9.9999999999999991611e22
constexpr double output_power_of_ten(std::uint32_t exponent) {
  double power = 1.0;
  double base = 10.0;
  while (exponent != 0) {
    if ((exponent & 1u) != 0) power *= base;
    exponent >>= 1;
    if (exponent != 0) base *= base;
  }
  return power;
}

// The largest decimal exponent a real field meets on output: the scaling
// exponent of a single-precision magnitude lies in -45 .. 38.
inline constexpr std::int32_t kLargestOutputPowerOfTen = 45;

// output_power_of_ten(0) .. output_power_of_ten(45), evaluated by the very
// same routine at compile time (compile-time double arithmetic rounds to
// nearest like the run-time one; a test compares every entry).
inline constexpr std::array<double, kLargestOutputPowerOfTen + 1>
    kOutputPowersOfTen = [] {
      std::array<double, kLargestOutputPowerOfTen + 1> table{};
      for (std::uint32_t i = 0; i < table.size(); ++i) {
        table[i] = output_power_of_ten(i);
      }
      return table;
    }();

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_POWER_OF_TEN_H_
