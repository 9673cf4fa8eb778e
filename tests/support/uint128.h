// Unsigned 128-bit integers for exact reference arithmetic in tests, the
// same on every target: the compiler's unsigned __int128 does not exist on
// 32-bit x86. Arithmetic wraps modulo 2^128, as for any unsigned type.
#ifndef MSGDECODE_TESTS_SUPPORT_UINT128_H_
#define MSGDECODE_TESTS_SUPPORT_UINT128_H_

#include <compare>
#include <cstdint>

namespace msgdecode::testing {

class Uint128 {
 public:
  constexpr Uint128(std::uint64_t value = 0) : high_(0), low_(value) {}

  friend constexpr bool operator==(Uint128, Uint128) = default;
  friend constexpr std::strong_ordering operator<=>(Uint128 a, Uint128 b) {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }

  // Shifts by 0 to 127 bits.
  friend constexpr Uint128 operator<<(Uint128 a, int bits) {
    if (bits == 0) return a;
    if (bits >= 64) return {a.low_ << (bits - 64), 0};
    return {(a.high_ << bits) | (a.low_ >> (64 - bits)), a.low_ << bits};
  }
  friend constexpr Uint128 operator>>(Uint128 a, int bits) {
    if (bits == 0) return a;
    if (bits >= 64) return {0, a.high_ >> (bits - 64)};
    return {a.high_ >> bits, (a.low_ >> bits) | (a.high_ << (64 - bits))};
  }

  friend constexpr Uint128 operator&(Uint128 a, Uint128 b) {
    return {a.high_ & b.high_, a.low_ & b.low_};
  }
  friend constexpr Uint128 operator|(Uint128 a, Uint128 b) {
    return {a.high_ | b.high_, a.low_ | b.low_};
  }
  friend constexpr Uint128 operator+(Uint128 a, Uint128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
  }
  friend constexpr Uint128 operator*(Uint128 a, Uint128 b) {
    // The low halves multiplied in 32-bit pieces give all 128 bits of
    // their product; the cross terms count in the high half only.
    const std::uint64_t a0 = a.low_ & 0xFFFFFFFFu, a1 = a.low_ >> 32;
    const std::uint64_t b0 = b.low_ & 0xFFFFFFFFu, b1 = b.low_ >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle =
        (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const std::uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    const std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) +
                               (middle >> 32) + a.high_ * b.low_ +
                               a.low_ * b.high_;
    return {high, low};
  }
  constexpr Uint128& operator<<=(int bits) { return *this = *this << bits; }
  constexpr Uint128& operator>>=(int bits) { return *this = *this >> bits; }
  constexpr Uint128& operator*=(Uint128 b) { return *this = *this * b; }
  constexpr Uint128& operator++() { return *this = *this + 1; }

 private:
  constexpr Uint128(std::uint64_t high, std::uint64_t low)
      : high_(high), low_(low) {}

  std::uint64_t high_;
  std::uint64_t low_;
};

struct Uint128Division {
  Uint128 quotient;
  Uint128 remainder;
};

// Quotient and remainder by long division, one bit at a time; the divisor
// must not be 0.
constexpr Uint128Division divide(Uint128 a, Uint128 b) {
  Uint128Division result;
  for (int bit = 127; bit >= 0; --bit) {
    result.remainder = (result.remainder << 1) | ((a >> bit) & 1);
    if (result.remainder >= b) {
      result.remainder = result.remainder - b;
      result.quotient = result.quotient | (Uint128{1} << bit);
    }
  }
  return result;
}

constexpr Uint128 operator/(Uint128 a, Uint128 b) {
  return divide(a, b).quotient;
}
constexpr Uint128 operator%(Uint128 a, Uint128 b) {
  return divide(a, b).remainder;
}

// Worked checks, at compile time: carries across the halves, the full
// product of two 64-bit numbers, and a division with a 128-bit dividend.
static_assert((Uint128{~std::uint64_t{0}} + 1) == (Uint128{1} << 64));
static_assert((Uint128{1} << 64) - 1 == Uint128{~std::uint64_t{0}});
// (2^64 - 1)^2 = 2^128 - 2^65 + 1
static_assert(Uint128{~std::uint64_t{0}} * Uint128{~std::uint64_t{0}} ==
              ((Uint128{1} << 127) - (Uint128{1} << 64)) * 2 + 1);
static_assert(((Uint128{10} << 100) + 7) / 10 == (Uint128{1} << 100));
static_assert(((Uint128{10} << 100) + 7) % 10 == 7);
static_assert((Uint128{3} << 126 >> 126) == 3);

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_UINT128_H_
