// The hexadecimal rule written out plainly, a byte at a time: the reference
// the kernel tables' decoders are compared with in tests and fuzzing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "kernels/kernels.h"

// What a decoder gives for one piece of text.
struct DecodedHex {
  HexRun run{0, 0};
  std::vector<uint8_t> bytes;
  uint8_t pendingDigit = 0;

  bool operator==(const DecodedHex& other) const {
    return run.read == other.run.read && run.written == other.run.written && bytes == other.bytes &&
           pendingDigit == other.pendingDigit;
  }
};

std::ostream& operator<<(std::ostream& out, const DecodedHex& decoded);

bool IsHexDigit(int byte);

// Each digit pair makes a byte; the piece stops once count are made.
DecodedHex DecodeHexPlainly(std::string_view text, int32_t count, uint8_t pendingDigit);

// The table's decoder on text placed `offset` bytes into a buffer (so that
// its start takes any alignment) and followed by digits it must not take.
// written past count: set when the decoder wrote beyond its count.
DecodedHex DecodeHexWith(const KernelTable& table, std::string_view text, int32_t offset,
                         int32_t count, uint8_t pendingDigit, bool& writtenPastCount);
