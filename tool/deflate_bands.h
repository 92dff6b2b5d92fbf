// One zlib stream made of bands compressed apart, on as many threads, in
// the way of pigz: each band's raw deflate data ends on a byte boundary
// without ending the stream (the last band's ends it), and starts from the
// 32 KiB of data before it as its dictionary, so that the bands joined
// after a zlib header, with the Adler-32 of the whole, are one stream that
// any inflater reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace meps {

// Which deflate coder, at which of its levels. ISA-L's levels 1 to 3 run
// about ten times as fast as zlib's 4 to 6 and, on photographs and
// paintings (three Debian wallpapers, RGB and grey), give files within
// 2 % of libpng's default output; zlib's 9 is kept for the smallest.
struct DeflateLevel {
  enum class Coder { Isal, Zlib };
  Coder coder;
  int level;
};
constexpr DeflateLevel kDeflateFast{DeflateLevel::Coder::Isal, 1};
constexpr DeflateLevel kDeflateDefault{DeflateLevel::Coder::Isal, 3};
constexpr DeflateLevel kDeflateBest{DeflateLevel::Coder::Zlib, 9};

// What a band gives: its deflate data, and the Adler-32 and length of the
// data it holds.
struct DeflatedBand {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;
  std::size_t length = 0;
};

// Filtered picture rows compress best with zlib's Z_FILTERED, as libpng
// uses for them; unfiltered ones with the default strategy. ISA-L has no
// strategies.
enum class DeflateData { Filtered, Unfiltered };

// data as a band, after the bytes before it (only the last 32 KiB count);
// last: it ends the stream. Throws Failure when the coder cannot start.
DeflatedBand DeflateBand(std::span<const uint8_t> before, std::span<const uint8_t> data, bool last,
                         DeflateLevel level, DeflateData kind);

// The two bytes that open a zlib stream of the 32 KiB window at level.
std::array<uint8_t, 2> ZlibHeader(DeflateLevel level);
// The Adler-32 of first's data followed by second's.
uint32_t JoinedAdler(uint32_t first, const DeflatedBand& second);

// The whole of data as one zlib stream, by ISA-L at the default level.
// Throws Failure.
std::vector<uint8_t> ZlibWhole(std::span<const uint8_t> data);

}  // namespace meps
