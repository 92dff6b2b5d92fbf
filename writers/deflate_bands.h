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

// A deflate coder at one of its levels; zlib's with Z_FILTERED or its
// default strategy.
struct DeflateCoder {
  enum class Library { Isal, Zlib };
  enum class Strategy { Default, Filtered };
  Library library;
  int level;
  Strategy strategy = Strategy::Default;
};

// The coders a compression level tries on every band. On photographs and
// paintings (Debian wallpapers and xplanet's earth, in grey, RGB and CMYK as
// RGB) no one coder wins everywhere: ISA-L's level 1 beats its level 3 by
// up to 2 % on some and loses by as much on others; zlib's Z_FILTERED,
// which libpng takes for filtered rows, beats its default strategy by up to
// 5 % on photographs and loses by 4 % on the painting of the benchmarks,
// where ISA-L's level 3 beats it too. ISA-L's levels run about ten times as
// fast as zlib's 4 to 6; zlib's 9 is kept for the smallest, with the
// largest hash of its memory levels.
//
// A sampled level codes the band with the coder that makes the least of its
// first part, which a picture's band resembles throughout; the others keep
// the smallest of whole bands, so that best <= default and best <= fast
// band for band.
struct DeflateLevel {
  std::span<const DeflateCoder> coders;
  bool sampled = false;
};
inline constexpr DeflateCoder kFastCoders[] = {{DeflateCoder::Library::Isal, 1}};
inline constexpr DeflateCoder kDefaultCoders[] = {{DeflateCoder::Library::Isal, 3},
                                                  {DeflateCoder::Library::Isal, 1}};
inline constexpr DeflateCoder kBestCoders[] = {
    {DeflateCoder::Library::Zlib, 9, DeflateCoder::Strategy::Filtered},
    {DeflateCoder::Library::Zlib, 9, DeflateCoder::Strategy::Default},
    {DeflateCoder::Library::Isal, 3},
    {DeflateCoder::Library::Isal, 1}};
inline constexpr DeflateLevel kDeflateFast{kFastCoders};
inline constexpr DeflateLevel kDeflateDefault{kDefaultCoders, true};
inline constexpr DeflateLevel kDeflateBest{kBestCoders};

// What a band gives: its deflate data, and the Adler-32 and length of the
// data it holds.
struct DeflatedBand {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;
  std::size_t length = 0;
};

// data as a band, after the bytes before it (only the last 32 KiB count);
// last: it ends the stream. Throws Failure when the coder cannot start.
DeflatedBand DeflateBand(std::span<const uint8_t> before, std::span<const uint8_t> data, bool last,
                         DeflateLevel level);

// The two bytes that open a zlib stream of the 32 KiB window at level
// (its first coder's).
std::array<uint8_t, 2> ZlibHeader(DeflateLevel level);
// The Adler-32 of first's data followed by second's.
uint32_t JoinedAdler(uint32_t first, const DeflatedBand& second);

// The whole of data as one zlib stream, by ISA-L at the default level.
// Throws Failure.
std::vector<uint8_t> ZlibWhole(std::span<const uint8_t> data);

}  // namespace meps
