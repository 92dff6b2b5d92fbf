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

// zlib's levels, 1 to 9. The default is 4, not zlib's 6: on photographs
// and paintings (three Debian wallpapers, RGB and grey) its files stay
// within 4 % of libpng's default output, and it is a fifth faster.
constexpr int kDeflateFast = 1;
constexpr int kDeflateDefault = 4;
constexpr int kDeflateBest = 9;

// What a band needs and gives: its data, the bytes before it (only the
// last 32 KiB count), whether it ends the stream; its deflate data and the
// Adler-32 of its data alone.
struct DeflatedBand {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;
  std::size_t length = 0;  // of the data it holds
};

// Filtered picture rows compress best with zlib's Z_FILTERED, as libpng
// uses for them; unfiltered ones with the default strategy.
enum class DeflateData { Filtered, Unfiltered };

// Throws Failure when zlib cannot start (out of memory).
DeflatedBand DeflateBand(std::span<const uint8_t> before, std::span<const uint8_t> data, bool last,
                         int level, DeflateData kind);

// The two bytes that open a zlib stream of the 32 KiB window at level.
std::array<uint8_t, 2> ZlibHeader(int level);
// The Adler-32 of first's data followed by second's.
uint32_t JoinedAdler(uint32_t first, const DeflatedBand& second);

// The whole of data as one zlib stream by libdeflate, which is about
// twice as fast as zlib at a like size, but cannot be split into bands.
// level: libdeflate's, 1 to 12. Throws Failure.
std::vector<uint8_t> ZlibWhole(std::span<const uint8_t> data, int level);

}  // namespace meps
