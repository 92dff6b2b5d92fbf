// The deflate levels on data where different coders win: best keeps the
// smallest output of its coders, default the output of the coder that wins
// on a sample (on data alike throughout, the smaller), so that best <=
// default <= fast; and every band inflates, after the bytes before it, to
// its data.
#include "writers/deflate_bands.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Small differences spread about 0, as row filters leave of a photograph:
// ISA-L's level 1 codes them smaller than its level 3.
std::vector<uint8_t> Residuals(std::size_t count) {
  std::mt19937 random(8);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    int sum = -12;
    for (int i = 0; i < 4; ++i) sum += static_cast<int>(random() % 7);
    byte = static_cast<uint8_t>(sum);
  }
  return bytes;
}

// Random picks of a few hundred four-byte words: all the matches are short,
// which zlib's Z_FILTERED passes over.
std::vector<uint8_t> ShortRepeats(std::size_t count) {
  std::mt19937 random(7);
  std::vector<uint8_t> words(4 * 500);
  for (uint8_t& byte : words) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    const auto word = words.begin() + 4 * static_cast<std::ptrdiff_t>(random() % 500);
    bytes.insert(bytes.end(), word, word + 4);
  }
  bytes.resize(count);
  return bytes;
}

// The band's raw deflate data inflated with before's last 32 KiB as the
// dictionary.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& before, const meps::DeflatedBand& band) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  const std::size_t window = std::min<std::size_t>(before.size(), 32768);
  if (window > 0) {
    inflateSetDictionary(&stream, before.data() + before.size() - window,
                         static_cast<uInt>(window));
  }
  std::vector<uint8_t> out(band.length + 1);
  stream.next_in = const_cast<Bytef*>(band.bytes.data());
  stream.avail_in = static_cast<uInt>(band.bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

struct DataCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

TEST(DeflateBands, EachLevelIsNoLargerThanTheFasterOnes) {
  constexpr std::ptrdiff_t kBefore = 40000;
  const DataCase cases[] = {
      {"residuals", Residuals(340000)},
      {"short repeats", ShortRepeats(340000)},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto split = c.bytes.begin() + kBefore;
    const std::vector<uint8_t> before(c.bytes.begin(), split);
    const std::vector<uint8_t> data(split, c.bytes.end());
    std::vector<std::size_t> sizes;
    for (const meps::DeflateLevel level :
         {meps::kDeflateFast, meps::kDeflateDefault, meps::kDeflateBest}) {
      const meps::DeflatedBand band = meps::DeflateBand(before, data, true, level);
      EXPECT_EQ(band.length, data.size());
      EXPECT_EQ(band.adler, adler32(1, data.data(), static_cast<uInt>(data.size())));
      EXPECT_EQ(Inflated(before, band), data);
      sizes.push_back(band.bytes.size());
    }
    EXPECT_LE(sizes[1], sizes[0]) << "default against fast";
    EXPECT_LE(sizes[2], sizes[1]) << "best against default";
  }
}

}  // namespace
