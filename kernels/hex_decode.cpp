/*
 * Turns text into bytes one character at a time through a 256-entry table, carrying an unpaired
 * digit from one call to the next in pendingDigit.
 */
#include "kernels/hex_decode.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint8_t kNotHex = 255;

constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) value = kNotHex;
  for (uint8_t digit = 0; digit < 10; ++digit) table[size_t{'0'} + digit] = digit;
  for (uint8_t digit = 0; digit < 6; ++digit) {
    table[size_t{'A'} + digit] = static_cast<uint8_t>(10 + digit);
    table[size_t{'a'} + digit] = static_cast<uint8_t>(10 + digit);
  }
  return table;
}();

}  // namespace

HexRun DecodeHexPortable(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                         uint8_t& pendingDigit) {
  int32_t written = 0;
  if (count <= 0) return {0, 0};
  // Held as the character, not its value, so that 0 can mean no digit is waiting: '0' itself is
  // 0x30.
  uint8_t high = pendingDigit;
  for (int32_t read = 0; read < length; ++read) {
    const uint8_t digit = text[read];
    if (kHexValue[digit] == kNotHex) continue;
    if (high == 0) {
      high = digit;
      continue;
    }
    out[written++] = static_cast<uint8_t>(kHexValue[high] << 4 | kHexValue[digit]);
    high = 0;
    if (written == count) {
      pendingDigit = 0;
      // Ends just past the last digit used: "4 1F" with count 1 and nothing pending writes 0x41
      // and returns read 3, leaving the F.
      return {read + 1, written};
    }
  }
  pendingDigit = high;
  return {length, written};
}
