// The shape the vector hex decoders share. Whole blocks of text are sifted:
// their digits are gathered into a stage, every other byte dropped, and the
// stage is then decoded a vector of pairs at a time. Each instruction set
// supplies an Ops type:
//   kBlock: the bytes of text one Gather examines, at most 64;
//   Gather(text, n, to): copies the digits among text[0, n) (n <= kBlock) to
//     `to` in order, writing at most kBlock bytes, and returns the mask of
//     the positions that hold digits;
//   Pack(digits, bytes, out): decodes the 2 * bytes digits into bytes bytes,
//     writing nothing past them.
// The per-ISA file instantiates it in a function built for its instruction
// set, with everything inlined there.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "kernels/kernel_types.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

// For each mask of eight bytes, the shuffle that moves the bytes it marks to
// the front, in order; the lanes after them are cleared.
inline constexpr std::array<std::array<uint8_t, 8>, 256> kCompressEight = [] {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (std::size_t mask = 0; mask < table.size(); ++mask) {
    std::size_t to = 0;
    for (uint8_t from = 0; from < 8; ++from) {
      if ((mask >> from & 1) != 0) table[mask][to++] = from;
    }
    for (; to < 8; ++to) table[mask][to] = 0x80;
  }
  return table;
}();

// The bytes mask marks among the low eight of eight, stored at `to`; the
// next free byte after them. Writes eight bytes.
[[gnu::target("ssse3,popcnt")]] inline uint8_t* CompressEight(__m128i eight, uint32_t mask,
                                                              uint8_t* to) {
  const __m128i shuffle =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompressEight[mask].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(eight, shuffle));
  return to + std::popcount(mask);
}
#endif

// Ops::Gather for a block of two halves of Ops::kHalf bytes, each sifted by
// Ops::GatherHalf: a longer block means fewer turns of the staging loop.
template <typename Ops>
[[gnu::always_inline]] inline uint64_t GatherHalves(const uint8_t* text, int32_t n, uint8_t* to) {
  const int32_t first = std::min(n, Ops::kHalf);
  const uint32_t low = Ops::GatherHalf(text, first, to);
  const uint32_t high = Ops::GatherHalf(text + first, n - first, to + std::popcount(low));
  return low | uint64_t{high} << Ops::kHalf;
}

// The value of a byte known to be a hexadecimal digit: letters (0x41-0x46,
// 0x61-0x66) have bit 6 set and their low nibble 1 to 6.
inline uint8_t DigitValue(uint8_t digit) {
  return static_cast<uint8_t>((digit & 0x0F) + (digit >> 6) * 9);
}

// Position after the k-th digit (k from 1) of a block whose digits mask marks.
inline int32_t PositionAfterDigit(uint64_t digits, int32_t k) {
  for (int32_t i = 1; i < k; ++i) digits &= digits - 1;
  return std::countr_zero(digits) + 1;
}

template <typename Ops>
HexRun DecodeHexStaged(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                       uint8_t& pendingDigit) {
  // A pass gathers up to kStageDigits digits (or those count still needs),
  // and its last block may add one block's worth more.
  constexpr int32_t kStageDigits = 4096;
  uint8_t stage[kStageDigits + 2 * Ops::kBlock];
  if (count <= 0) return {0, 0};
  int32_t read = 0;
  int32_t written = 0;
  int32_t staged = 0;
  if (pendingDigit != 0) stage[staged++] = pendingDigit;
  while (read < length) {
    const int64_t wanted = std::min<int64_t>(2 * int64_t{count - written}, kStageDigits);
    int32_t blockStart = read;
    int32_t before = staged;
    uint64_t blockDigits = 0;
    while (staged < wanted && read < length) {
      const int32_t n = std::min(length - read, Ops::kBlock);
      blockStart = read;
      before = staged;
      blockDigits = Ops::Gather(text + read, n, stage + staged);
      staged += std::popcount(blockDigits);
      read += n;
    }
    const int32_t bytes = std::min(staged / 2, count - written);
    Ops::Pack(stage, bytes, out + written);
    written += bytes;
    if (written == count) {
      // Stop on the last digit used, which the last block holds.
      pendingDigit = 0;
      return {blockStart + PositionAfterDigit(blockDigits, 2 * bytes - before), written};
    }
    if (staged % 2 != 0) stage[0] = stage[staged - 1];
    staged %= 2;
  }
  pendingDigit = staged != 0 ? stage[0] : 0;
  return {length, written};
}
