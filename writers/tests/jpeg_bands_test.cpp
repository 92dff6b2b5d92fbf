// JPEG coded in bands on threads and joined at restart markers: byte for
// byte what libjpeg writes on one thread with the same restart interval,
// whatever the thread count, from a whole picture or from rows as they
// come (up or down the picture, or out of order), at both samplings, on
// pictures of one band, of one row more than a band, of odd widths and
// about the band count's edges; decoded as the same pixels as a file
// without restart markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/errors.h"
#include "support/progress.h"
#include "testing/new_file.h"
#include "testing/picture_files.h"
#include "testing/temp_folder.h"
#include "writers/jpeg_writer.h"
#include "writers/write_options.h"

namespace {

using meps::Picture;
using meps::PixelKind;

// Gradients broken by hard edges and noise: every band's DC differs, and
// 4:2:0 averages unlike neighbours.
Picture Pattern(PixelKind kind, int32_t width, int32_t height) {
  Picture picture(width, height, kind);
  picture.xResolution = 11811024;  // 300 dpi
  picture.yResolution = 2834646;   // 72 dpi
  const std::size_t channels = meps::Channels(kind);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        const auto noise =
            static_cast<uint32_t>(x * 7919 + y * 104729 + static_cast<int32_t>(c)) * 2654435761u >>
            27;
        const uint32_t edge = (x / 13 + y / 11) % 2 == 0 ? 60 : 0;
        const auto ramp = static_cast<uint32_t>(x + 2 * y) + 40 * static_cast<uint32_t>(c);
        row[static_cast<std::size_t>(x) * channels + c] = static_cast<uint8_t>(ramp + edge + noise);
      }
    }
  }
  return picture;
}

// A plain libjpeg encode on one thread, with the writer's settings and
// restartRows MCU rows between restart markers (0: none).
std::vector<uint8_t> ReferenceJpeg(const Picture& picture, int quality, int restartRows,
                                   std::span<const uint8_t> profile) {
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &buffer, &size);
  const bool rgb = picture.kind == PixelKind::Rgb;
  jpeg.image_width = static_cast<JDIMENSION>(picture.width);
  jpeg.image_height = static_cast<JDIMENSION>(picture.height);
  jpeg.input_components = rgb ? 3 : 1;
  jpeg.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, quality, TRUE);
  if (rgb && quality >= 90) {
    for (int c = 0; c < 3; ++c) {
      jpeg.comp_info[c].h_samp_factor = 1;
      jpeg.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg.restart_in_rows = restartRows;
  jpeg.density_unit = 1;
  jpeg.X_density = 300;
  jpeg.Y_density = 72;
  jpeg_start_compress(&jpeg, TRUE);
  if (!profile.empty()) {
    jpeg_write_icc_profile(&jpeg, profile.data(), static_cast<unsigned>(profile.size()));
  }
  for (int32_t y = 0; y < picture.height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.Row(y));
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::vector<uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

struct Decoded {
  std::vector<uint8_t> pixels;
  long warnings = 0;  // libjpeg's, as for a damaged restart marker
};

Decoded Decode(std::span<const uint8_t> file) {
  jpeg_decompress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr common, int level) {
    if (level < 0) ++common->err->num_warnings;
  };
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&jpeg, TRUE);
  jpeg_start_decompress(&jpeg);
  const std::size_t rowBytes =
      std::size_t{jpeg.output_width} * static_cast<std::size_t>(jpeg.output_components);
  Decoded decoded;
  decoded.pixels.resize(rowBytes * jpeg.output_height);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = decoded.pixels.data() + rowBytes * jpeg.output_scanline;
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  decoded.warnings = errors.num_warnings;
  jpeg_destroy_decompress(&jpeg);
  return decoded;
}

// The restart markers after the headers; the headers' own bytes (an ICC
// profile's) may hold any pair, the entropy-coded data none but markers.
int RestartMarkers(std::span<const uint8_t> file) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at + 1] != 0xDA) {
    at += 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
  }
  int markers = 0;
  for (std::size_t i = at + 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) ++markers;
  }
  return markers;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return {};
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

void Write(const Picture& picture, const std::filesystem::path& path,
           const meps::WriteOptions& options) {
  const NewFile out(path);
  meps::WriteJpeg(picture, out.Descriptor(), path, options);
}

// The orders a row writer may be handed the rows in: a decode's, down or
// up the picture, and every seventh row first, which starts many bands at
// once.
enum class RowOrder { TopDown, BottomUp, Strided };

std::vector<int32_t> RowsInOrder(int32_t height, RowOrder order) {
  std::vector<int32_t> rows;
  constexpr int32_t kStride = 7;
  const int32_t step = order == RowOrder::Strided ? kStride : 1;
  for (int32_t first = 0; first < step; ++first) {
    for (int32_t y = first; y < height; y += step) rows.push_back(y);
  }
  if (order == RowOrder::BottomUp) std::reverse(rows.begin(), rows.end());
  return rows;
}

void WriteRows(const Picture& picture, const std::filesystem::path& path,
               const meps::WriteOptions& options, RowOrder order) {
  const NewFile out(path);
  meps::JpegRowWriter rows(
      {picture.width, picture.height, picture.kind, picture.xResolution, picture.yResolution},
      options, out.Descriptor(), path);
  for (const int32_t y : RowsInOrder(picture.height, order)) rows.Row(y, picture.Row(y));
  rows.Finish();
}

// Profile bytes that hold markers' pairs (FF D0, FF DA), which only the
// headers may.
std::vector<uint8_t> FakeProfile() {
  std::vector<uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  const std::array<uint8_t, 4> pairs = {0xFF, 0xD0, 0xFF, 0xDA};
  std::copy(pairs.begin(), pairs.end(), bytes.begin() + 100);
  return bytes;
}

struct BandCase {
  const char* what;
  PixelKind kind;
  int quality;  // 90 up: colour at full resolution, 8-pixel MCUs; below: 4:2:0, 16
  int32_t width;
  int32_t height;
  int bands;
  bool profile;
};

// A band is 16 KiB of pixels at least (whole MCU rows), or a 64th of the
// picture's MCU rows when that is more.
const BandCase kBandCases[] = {
    {"grey 1 x 1", PixelKind::Grey, 90, 1, 1, 1, true},
    {"RGB 4:2:0 1 x 1", PixelKind::Rgb, 89, 1, 1, 1, false},
    {"RGB 4:4:4 1 x 1", PixelKind::Rgb, 90, 1, 1, 1, true},
    {"grey, one MCU row", PixelKind::Grey, 90, 300, 8, 1, false},
    {"RGB 4:2:0, one MCU row", PixelKind::Rgb, 89, 301, 16, 1, false},
    {"grey, a row more than a band", PixelKind::Grey, 90, 64, 257, 2, false},
    {"RGB 4:4:4, a row more than a band", PixelKind::Rgb, 90, 64, 89, 2, true},
    {"RGB 4:2:0, a row more than a band", PixelKind::Rgb, 89, 64, 97, 2, true},
    {"grey, odd width", PixelKind::Grey, 90, 1001, 77, 4, false},
    {"RGB 4:2:0, odd width", PixelKind::Rgb, 89, 333, 71, 3, false},
    {"RGB 4:4:4, odd width", PixelKind::Rgb, 90, 517, 45, 3, false},
    {"grey, 64 bands of one MCU row", PixelKind::Grey, 90, 2048, 512, 64, true},
    {"grey, a 65th MCU row of one pixel row", PixelKind::Grey, 90, 2048, 513, 33, false},
    {"grey, 65 MCU rows in 33 bands", PixelKind::Grey, 90, 2048, 520, 33, false},
    {"RGB 4:2:0, 64 bands", PixelKind::Rgb, 89, 342, 1024, 64, false},
    {"RGB 4:2:0, 65 MCU rows in 33 bands", PixelKind::Rgb, 89, 342, 1025, 33, true},
    {"RGB 4:4:4, 65 MCU rows in 33 bands", PixelKind::Rgb, 90, 683, 513, 33, false},
};

}  // namespace

TEST(JpegBands, AsOneThreadWithTheRestartIntervalOnAnyThreads) {
  const TempFolder dir;
  const std::vector<uint8_t> profile = FakeProfile();
  for (const BandCase& c : kBandCases) {
    SCOPED_TRACE(c.what);
    const Picture picture = Pattern(c.kind, c.width, c.height);
    const int restartRows = meps::JpegRestartRows(c.width, c.height, c.kind, c.quality);
    const std::span<const uint8_t> embedded =
        c.profile ? std::span<const uint8_t>(profile) : std::span<const uint8_t>();
    const std::vector<uint8_t> expected = ReferenceJpeg(picture, c.quality, restartRows, embedded);
    EXPECT_EQ(RestartMarkers(expected), c.bands - 1);
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(threads);
      meps::WriteOptions options;
      options.quality = c.quality;
      options.threads = threads;
      if (c.profile) options.srgbProfile = profile;
      Write(picture, dir / "out.jpg", options);
      EXPECT_TRUE(FileBytes(dir / "out.jpg") == expected);
      for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp, RowOrder::Strided}) {
        SCOPED_TRACE(static_cast<int>(order));
        WriteRows(picture, dir / "rows.jpg", options, order);
        EXPECT_TRUE(FileBytes(dir / "rows.jpg") == expected);
      }
    }
    // Restart markers change the coding, never the coefficients.
    const Decoded banded = Decode(expected);
    EXPECT_EQ(banded.warnings, 0);
    EXPECT_TRUE(banded.pixels == Decode(ReferenceJpeg(picture, c.quality, 0, {})).pixels);
    if (c.profile) {
      EXPECT_TRUE(std::ranges::equal(ReadJpeg(dir / "out.jpg").iccProfile, profile));
    }
  }
}

// DRI counts the interval in MCUs in 16 bits: the widest pictures take
// fewer MCU rows a band than a 64th, so that the interval fits.
TEST(JpegBands, RestartIntervalFitsSixteenBits) {
  struct Case {
    PixelKind kind;
    int quality;
    int64_t mcuSide;
  };
  for (const Case& c :
       {Case{PixelKind::Grey, 90, 8}, Case{PixelKind::Rgb, 89, 16}, Case{PixelKind::Rgb, 90, 8}}) {
    const int64_t rows =
        meps::JpegRestartRows(meps::kJpegLargestSide, meps::kJpegLargestSide, c.kind, c.quality);
    EXPECT_GT(rows, 0);
    EXPECT_LE(rows * ((meps::kJpegLargestSide + c.mcuSide - 1) / c.mcuSide), 65535);
  }
}

namespace {

class Percentages : public meps::Progress {
 public:
  Percentages() : Progress("test", false) {}
  void Update(int percent) override { seen.push_back(percent); }
  std::vector<int> seen;
};

}  // namespace

TEST(JpegBands, ProgressCountsRowsWrittenInOrder) {
  const TempFolder dir;
  const Picture picture = Pattern(PixelKind::Grey, 2048, 520);
  for (const unsigned threads : {1u, 7u}) {
    SCOPED_TRACE(threads);
    Percentages progress;
    meps::WriteOptions options;
    options.threads = threads;
    options.progress = &progress;
    Write(picture, dir / "out.jpg", options);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
    EXPECT_EQ(progress.seen.back(), 100);
  }
}

// Rows that never come, or come twice, are the decode's fault: refused in
// words, on one thread and on several.
TEST(JpegBands, RowWriterRefusesRowsMissingOrTwice) {
  const TempFolder dir;
  const Picture picture = Pattern(PixelKind::Grey, 2048, 520);
  const meps::JpegFrame frame{picture.width, picture.height, picture.kind};
  for (const unsigned threads : {1u, 7u}) {
    SCOPED_TRACE(threads);
    meps::WriteOptions options;
    options.threads = threads;
    {
      const NewFile out(dir / "missing.jpg");
      meps::JpegRowWriter rows(frame, options, out.Descriptor(), dir / "missing.jpg");
      for (int32_t y = 1; y < picture.height; ++y) rows.Row(y, picture.Row(y));
      EXPECT_THROW(rows.Finish(), meps::Failure);
    }
    const NewFile out(dir / "twice.jpg");
    meps::JpegRowWriter rows(frame, options, out.Descriptor(), dir / "twice.jpg");
    for (int32_t y = 0; y < 8; ++y) rows.Row(y, picture.Row(y));
    EXPECT_THROW(rows.Row(3, picture.Row(3)), meps::Failure);
    EXPECT_THROW(rows.Row(picture.height, picture.Row(0)), meps::Failure);
  }
}
