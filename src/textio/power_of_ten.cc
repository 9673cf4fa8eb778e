// Powers of ten for the decimal conversions of real fields.
#include "textio/power_of_ten.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace msgdecode {

// Each value is a mantissa in [0.5, 1) and a 64-bit binary exponent of its
// own: the product of two mantissas lies in [0.25, 1), a normal double
// rounded to 53 bits as the unbounded product is, while the exponents add
// without limit (10^(2^32 - 1) has a binary exponent near 1.4e10).
double input_power_of_ten(std::uint32_t exponent) {
  double power = 0.5;  // 1.0 = 0.5 * 2^1
  std::int64_t power_exponent = 1;
  double base = 0.625;  // 10.0 = 0.625 * 2^4
  std::int64_t base_exponent = 4;
  int shift = 0;
  while (exponent != 0) {
    if ((exponent & 1u) != 0) {
      power = std::frexp(power * base, &shift);
      power_exponent += base_exponent + shift;
    }
    exponent >>= 1;
    if (exponent != 0) {
      base = std::frexp(base * base, &shift);
      base_exponent = 2 * base_exponent + shift;
    }
  }
  // power * 2^power_exponent with power in [0.5, 1) is finite exactly when
  // power_exponent <= 1024; a power of ten is never below one.
  if (power_exponent > std::numeric_limits<double>::max_exponent) {
    return std::numeric_limits<double>::infinity();
  }
  return std::ldexp(power, static_cast<int>(power_exponent));
}

}  // namespace msgdecode
