#include "writers/jpeg_writer.h"

// jpeglib.h wants FILE and size_t declared before it.
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, whose types its macros use.
#include <jerror.h>

#include "support/errors.h"
#include "support/parallel.h"
#include "writers/write_options.h"
#include "writers/writer_support.h"

namespace meps {

static_assert(kJpegLargestSide == JPEG_MAX_DIMENSION);

namespace {

// About this many bands a picture, so that every core has a few and none
// waits long for the slowest; and this many pixel bytes a band at least,
// so that a small picture's bands are worth starting a compressor for.
// Each band after the first costs a restart marker and a fresh DC
// prediction, a few bytes.
constexpr int64_t kBandsAPicture = 64;
constexpr int64_t kLeastBandBytes = 16 << 10;
// DRI holds the restart interval, in MCUs, in 16 bits.
constexpr int64_t kLargestInterval = 65535;
// libjpeg hands its stream 4 KiB at a time: a stream buffer this large
// saves most of the system calls.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;
// Rows handed to libjpeg a call.
constexpr int32_t kRowsACall = 16;

constexpr uint8_t kStartOfFrame = 0xC0;  // SOF0, baseline
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0;  // RST0, up to RST7
constexpr std::array<uint8_t, 2> kEndOfImage = {0xFF, 0xD9};

// Colour at full resolution from quality 90 up, as ImageMagick does:
// halved chroma costs a photograph's fine edges several levels.
bool FullResolutionColour(PixelKind kind, int quality) {
  return kind == PixelKind::Rgb && quality >= 90;
}

// An MCU's side in pixels: 16 for 4:2:0 colour, else a block's 8.
int32_t McuSide(PixelKind kind, int quality) {
  return kind == PixelKind::Rgb && !FullResolutionColour(kind, quality) ? 16 : 8;
}

int64_t DividedUp(int64_t value, int64_t by) {
  return (value + by - 1) / by;
}

// libjpeg reports errors through error_exit, which must not return: it
// jumps back to CompressGuarded, so nothing that needs destroying may live
// in the frames between.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::string message;
};

void OnJpegError(j_common_ptr common) {
  auto* errors = reinterpret_cast<ErrorManager*>(common->err);
  char text[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, text);
  errors->message = text;
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

template <typename Code>
bool CompressGuarded(jpeg_compress_struct& jpeg, ErrorManager& errors, const Code& code) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&jpeg);
  code(jpeg);
  return true;
}

// Runs code on a compressor of its own. Throws Failure in libjpeg's words.
template <typename Code>
void Compress(const Code& code) {
  jpeg_compress_struct jpeg{};
  ErrorManager errors{};
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &OnJpegError;
  errors.manager.emit_message = &OnJpegMessage;
  const bool compressed = CompressGuarded(jpeg, errors, code);
  jpeg_destroy_compress(&jpeg);
  if (!compressed) throw Failure(errors.message);
}

// libjpeg's output into a vector (the compressor's client data) that grows
// as it fills.
std::vector<uint8_t>& OutputOf(j_compress_ptr jpeg) {
  return *static_cast<std::vector<uint8_t>*>(jpeg->client_data);
}

void StartOutput(j_compress_ptr jpeg) {
  std::vector<uint8_t>& bytes = OutputOf(jpeg);
  jpeg->dest->next_output_byte = bytes.data();
  jpeg->dest->free_in_buffer = bytes.size();
}

boolean GrowOutput(j_compress_ptr jpeg) {
  std::vector<uint8_t>& bytes = OutputOf(jpeg);
  const std::size_t used = bytes.size();
  bool grown = true;
  try {
    bytes.resize(used * 2);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: the jump must not leave it unfinished.
  if (!grown) ERREXIT1(jpeg, JERR_OUT_OF_MEMORY, 0);
  jpeg->dest->next_output_byte = bytes.data() + used;
  jpeg->dest->free_in_buffer = bytes.size() - used;
  return TRUE;
}

void EndOutput(j_compress_ptr jpeg) {
  std::vector<uint8_t>& bytes = OutputOf(jpeg);
  bytes.resize(bytes.size() - jpeg->dest->free_in_buffer);
}

// JFIF holds whole dots per inch, 1 to 65535; other resolutions are left
// out (unit 0, square pixels).
void SetDensity(jpeg_compress_struct& jpeg, const Picture& picture) {
  if (!HasResolution(picture)) return;
  const long x = std::lround(DotsPerInch(picture.xResolution));
  const long y = std::lround(DotsPerInch(picture.yResolution));
  if (x < 1 || y < 1 || x > 65535 || y > 65535) return;
  jpeg.density_unit = 1;
  jpeg.X_density = static_cast<UINT16>(x);
  jpeg.Y_density = static_cast<UINT16>(y);
}

// What every band is coded with.
struct Coding {
  const Picture& picture;
  const WriteOptions& options;
  int32_t restartRows;  // MCU rows, 0: one band
  int32_t bandRows;     // pixel rows
  std::size_t bands;
};

Coding CodingOf(const Picture& picture, const WriteOptions& options) {
  const int32_t restartRows =
      JpegRestartRows(picture.width, picture.height, picture.kind, options.quality);
  const int32_t bandRows =
      restartRows == 0 ? picture.height : restartRows * McuSide(picture.kind, options.quality);
  const auto bands = static_cast<std::size_t>(DividedUp(picture.height, std::max(bandRows, 1)));
  return {picture, options, restartRows, bandRows, bands};
}

// The compressor set for height rows of the picture.
void Configure(jpeg_compress_struct& jpeg, const Coding& coding, int32_t height) {
  const Picture& picture = coding.picture;
  jpeg.image_width = static_cast<JDIMENSION>(picture.width);
  jpeg.image_height = static_cast<JDIMENSION>(height);
  const bool rgb = picture.kind == PixelKind::Rgb;
  jpeg.input_components = rgb ? 3 : 1;
  jpeg.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, coding.options.quality, TRUE);
  if (FullResolutionColour(picture.kind, coding.options.quality)) {
    for (int c = 0; c < 3; ++c) {
      jpeg.comp_info[c].h_samp_factor = 1;
      jpeg.comp_info[c].v_samp_factor = 1;
    }
  }
  // The bands share the standard Huffman tables: tables fitted to each
  // band's data would not join into one scan.
  jpeg.optimize_coding = FALSE;
  jpeg.restart_in_rows = coding.restartRows;
  SetDensity(jpeg, picture);
}

void WriteProfile(jpeg_compress_struct& jpeg, const WriteOptions& options) {
  if (const auto& profile = options.srgbProfile) {
    jpeg_write_icc_profile(&jpeg, profile->data(), static_cast<unsigned>(profile->size()));
  }
}

// Rows [first, end) of the picture, shown on progress (when given) as
// rows of the whole.
void CompressRows(jpeg_compress_struct& jpeg, const Picture& picture, int32_t first, int32_t end,
                  Progress* progress) {
  std::array<JSAMPROW, kRowsACall> rows{};
  for (int32_t y = first; y < end;) {
    const int32_t count = std::min(kRowsACall, end - y);
    // libjpeg only reads the rows it is given.
    for (int32_t i = 0; i < count; ++i) {
      rows[static_cast<std::size_t>(i)] = const_cast<JSAMPROW>(picture.Row(y + i));
    }
    jpeg_write_scanlines(&jpeg, rows.data(), static_cast<JDIMENSION>(count));
    y += count;
    ShowRowsWritten(progress, y, picture.height);
  }
}

// The whole picture in one pass, with the restart interval of its bands.
void WriteWhole(std::FILE* file, const Coding& coding) {
  Compress([&](jpeg_compress_struct& jpeg) {
    jpeg_stdio_dest(&jpeg, file);
    Configure(jpeg, coding, coding.picture.height);
    jpeg_start_compress(&jpeg, TRUE);
    WriteProfile(jpeg, coding.options);
    CompressRows(jpeg, coding.picture, 0, coding.picture.height, coding.options.progress);
    jpeg_finish_compress(&jpeg);
  });
}

// Band index as a file of its own, as high as its rows. Bands but the last
// are whole MCU rows, so libjpeg pads nothing below them and their blocks
// are those of the whole picture; downsampling without smoothing reads no
// row outside an MCU row.
std::vector<uint8_t> CodeBand(const Coding& coding, std::size_t index) {
  const Picture& picture = coding.picture;
  const int32_t first = static_cast<int32_t>(index) * coding.bandRows;
  const int32_t end = std::min(picture.height, first + coding.bandRows);
  // A guess at the coded size that seldom needs growing.
  std::vector<uint8_t> bytes(
      std::max<std::size_t>(4096, static_cast<std::size_t>(end - first) * picture.RowBytes() / 4));
  jpeg_destination_mgr destination{};
  destination.init_destination = &StartOutput;
  destination.empty_output_buffer = &GrowOutput;
  destination.term_destination = &EndOutput;
  Compress([&](jpeg_compress_struct& jpeg) {
    jpeg.client_data = &bytes;
    jpeg.dest = &destination;
    Configure(jpeg, coding, end - first);
    jpeg_start_compress(&jpeg, TRUE);
    // Only the first band's headers are kept.
    if (index == 0) WriteProfile(jpeg, coding.options);
    CompressRows(jpeg, picture, first, end, nullptr);
    jpeg_finish_compress(&jpeg);
  });
  return bytes;
}

// Where the segment of marker starts among the headers of a file libjpeg
// wrote, which run from SOI to the first SOS.
std::size_t SegmentOf(std::span<const uint8_t> file, uint8_t marker) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    if (file[at + 1] == marker) return at;
    if (file[at + 1] == kStartOfScan) break;
    at += 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
  }
  throw Failure("libjpeg wrote no marker " + std::to_string(marker));
}

// The offset of the entropy-coded data, after the SOS segment.
std::size_t ScanStart(std::span<const uint8_t> file) {
  const std::size_t sos = SegmentOf(file, kStartOfScan);
  const std::size_t start = sos + 2 + (std::size_t{file[sos + 2]} << 8 | file[sos + 3]);
  if (start + kEndOfImage.size() > file.size() ||
      !std::ranges::equal(file.last(kEndOfImage.size()), kEndOfImage)) {
    throw Failure("libjpeg's band does not end its image");
  }
  return start;
}

// The first band's frame header names its own height: it takes the
// picture's.
void SetFrameHeight(std::span<uint8_t> file, int32_t height) {
  const std::size_t frame = SegmentOf(file, kStartOfFrame);
  file[frame + 5] = static_cast<uint8_t>(height >> 8);
  file[frame + 6] = static_cast<uint8_t>(height);
}

void WriteBytes(std::FILE* file, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// Bands coded in any order, written in order as each is due: the first
// band's headers, then each band's entropy-coded data, a restart marker
// before every band after the first (RST0 to RST7 in turn, as libjpeg
// numbers them), then EOI. The stream's error flag, checked on closing,
// catches what is lost.
class BandJoiner {
 public:
  BandJoiner(std::FILE* file, const Coding& coding)
      : m_file(file), m_coding(coding), m_ready(coding.bands) {}

  void Deliver(std::size_t index, std::vector<uint8_t> band) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_ready[index] = std::move(band);
    for (; m_next < m_ready.size() && m_ready[m_next]; ++m_next) {
      Write(m_next, *m_ready[m_next]);
      m_ready[m_next].reset();
    }
  }

  void Finish() { WriteBytes(m_file, kEndOfImage); }

 private:
  void Write(std::size_t index, std::span<uint8_t> band) {
    const std::size_t start = ScanStart(band);
    if (index == 0) {
      SetFrameHeight(band, m_coding.picture.height);
      WriteBytes(m_file, band.first(start));
    } else {
      const std::array<uint8_t, 2> restart = {
          0xFF, static_cast<uint8_t>(kFirstRestart + (index - 1) % 8)};
      WriteBytes(m_file, restart);
    }
    WriteBytes(m_file, band.subspan(start, band.size() - start - kEndOfImage.size()));
    const int64_t rows = static_cast<int64_t>(index + 1) * m_coding.bandRows;
    ShowRowsWritten(m_coding.options.progress,
                    static_cast<int32_t>(std::min<int64_t>(rows, m_coding.picture.height)),
                    m_coding.picture.height);
  }

  std::FILE* m_file;
  const Coding& m_coding;
  std::mutex m_lock;
  std::vector<std::optional<std::vector<uint8_t>>> m_ready;
  std::size_t m_next = 0;
};

void WriteBands(std::FILE* file, const Coding& coding) {
  BandJoiner joiner(file, coding);
  ParallelFor(coding.bands, coding.options.threads,
              [&](std::size_t index) { joiner.Deliver(index, CodeBand(coding, index)); });
  joiner.Finish();
}

}  // namespace

int32_t JpegRestartRows(int32_t width, int32_t height, PixelKind kind, int quality) {
  if (width <= 0 || height <= 0) return 0;
  const int32_t side = McuSide(kind, quality);
  const int64_t mcuRows = DividedUp(height, side);
  const int64_t mcusARow = DividedUp(width, side);
  const int64_t mcuRowBytes = int64_t{side} * width * static_cast<int64_t>(Channels(kind));
  const int64_t rows = std::min(
      std::max(DividedUp(mcuRows, kBandsAPicture), DividedUp(kLeastBandBytes, mcuRowBytes)),
      kLargestInterval / mcusARow);
  return rows >= mcuRows ? 0 : static_cast<int32_t>(rows);
}

void WriteJpeg(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options) {
  const Coding coding = CodingOf(picture, options);
  // Declared before the stream, so that it outlives it.
  std::vector<char> buffer(kStreamBuffer);
  File file = OpenForWriting(descriptor, path);
  std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  try {
    if (coding.bands <= 1 || options.threads <= 1) {
      WriteWhole(file.get(), coding);
    } else {
      WriteBands(file.get(), coding);
    }
  } catch (const Failure& failure) {
    throw Failure("cannot write " + path.string() + ": " + failure.what());
  }
  Close(std::move(file), path);
}

}  // namespace meps
