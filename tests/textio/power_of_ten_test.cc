#include "textio/power_of_ten.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace msgdecode {
namespace {

// Run-time exponent, so that the routine runs and is not folded.
std::uint32_t at_run_time(std::uint32_t exponent) {
  volatile std::uint32_t value = exponent;
  return value;
}

TEST(PowerOfTen, OutputTableMatchesTheRoutine) {
  for (std::uint32_t i = 0; i < kOutputPowersOfTen.size(); ++i) {
    EXPECT_EQ(kOutputPowersOfTen[i], output_power_of_ten(at_run_time(i)))
        << "10^" << i;
  }
}

TEST(PowerOfTen, ExactUpToTheTwentySecond) {
  double exact = 1.0;
  for (std::uint32_t i = 0; i <= 22; ++i) {
    EXPECT_EQ(output_power_of_ten(at_run_time(i)), exact) << "10^" << i;
    EXPECT_EQ(input_power_of_ten(i), exact) << "10^" << i;
    exact *= 10.0;
  }
}

TEST(PowerOfTen, RoundedOnTheWay) {
  // 10^23 = 10^16 * 10^4 * 10^2 * 10: rounded once, at the last product.
  EXPECT_EQ(input_power_of_ten(23), 9.9999999999999991611e22);
  // 10^308: several rounded products; not the double nearest 1e308.
  EXPECT_EQ(input_power_of_ten(308), 1.0000000000000006097e308);
  EXPECT_NE(input_power_of_ten(308), 1e308);
}

// Every factor is at least 10, so no product taking part in a power within
// the double range can leave it: plain double products give the same power.
TEST(PowerOfTen, InputPowerEqualsPlainProductsWhereverTheyAreDefined) {
  for (std::uint32_t i = 0; i <= 330; ++i) {
    EXPECT_EQ(input_power_of_ten(i), output_power_of_ten(at_run_time(i)))
        << "10^" << i;
  }
}

TEST(PowerOfTen, BeyondTheDoubleRangeIsInfinity) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  EXPECT_LT(input_power_of_ten(308), kInfinity);
  for (std::uint32_t exponent : {309u, 310u, 400u, 512u, 1024u, 65536u,
                                 2147483647u, 2147483648u, 4294967295u}) {
    EXPECT_EQ(input_power_of_ten(exponent), kInfinity) << "10^" << exponent;
  }
}

}  // namespace
}  // namespace msgdecode
