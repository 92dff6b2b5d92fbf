/*
 * Writes a picture as a TIFF whose strips are compressed in parallel and stored in order.
 * WriteTiff opens libtiff on a copy of the descriptor, sets the fields, and has WriteStrips
 * compress each strip on some thread and deliver it to a StripSink, which alone touches the TIFF
 * meanwhile, under its lock. The fields must be set first, since the number of strips follows from
 * them. The directory comes after the strips, and success is judged only once the file is closed.
 */
#include "writers/tiff_writer.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/parallel.h"
#include "writers/tiff_strips.h"
#include "writers/writer_support.h"

namespace meps {

namespace {

struct CompressionName {
  std::string_view name;
  TiffCompression compression;
};

// Names must be in lower case: TiffCompressionNamed lowers only the caller's letters. A
// compression missing here would also pass RequireTiffCodec without an error, even if libtiff
// lacks it.
constexpr CompressionName kCompressionNames[] = {{"none", TiffCompression::None},
                                                 {"lzw", TiffCompression::Lzw},
                                                 {"deflate", TiffCompression::Deflate},
                                                 {"zstd", TiffCompression::Zstd}};

// Strips of about this many bytes before compression: enough work to share
// out and for the codecs' windows, small enough for many strips a picture.
constexpr std::size_t kStripBytes = 256 * 1024;

// Rows of 3003 bytes give 262144 / 3003 = 87 a strip, so 211 rows make strips of 87, 87 and 37. A
// row longer than kStripBytes gives 0, raised to a strip of one row.
uint32_t RowsPerStrip(const Picture& picture) {
  const std::size_t rows =
      std::min(kStripBytes / picture.RowBytes(), static_cast<std::size_t>(picture.height));
  return static_cast<uint32_t>(std::max<std::size_t>(rows, 1));
}

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

void SetTiffFields(TIFF* tiff, const Picture& picture, const WriteOptions& options,
                   uint32_t rowsPerStrip) {
  const TiffCompression compression = options.tiffCompression;
  SetPixelFields(tiff, picture.kind, picture.width, picture.height);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, CompressionTag(compression));
  // Set after the compression, because libtiff knows the predictor tag only once a codec that has
  // it is chosen. Raw strips bypass that codec, so the tag must say what CompressStrip did.
  if (UsesPredictor(picture.kind, compression)) {
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (HasResolution(picture)) {
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, DotsPerInch(picture.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, DotsPerInch(picture.yResolution));
  }
  if (const auto& profile = options.srgbProfile) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile->size()), profile->data());
  }
}

// Strips compressed in any order go to libtiff in order: whichever thread
// finishes the next one due writes it and every one ready after it.
class StripSink {
 public:
  StripSink(TIFF* tiff, const Picture& picture, uint32_t rowsPerStrip, Progress* progress)
      : m_tiff(tiff),
        m_height(picture.height),
        m_rowsPerStrip(rowsPerStrip),
        m_progress(progress),
        m_ready(TIFFNumberOfStrips(tiff)) {}

  // If strips arrive as 2, 0, 1, then 2 is kept, 0 is written at once, and 1 is written with 2
  // after it. The lock also keeps libtiff's handle to one thread at a time.
  void Deliver(uint32_t strip, std::vector<uint8_t> bytes) {
    const std::lock_guard<std::mutex> lock(m_lock);
    // The failure has already been thrown by the thread that met it; later strips are dropped
    // quietly.
    if (m_failed) return;
    m_ready[strip] = std::move(bytes);
    for (; m_next < m_ready.size() && m_ready[m_next]; ++m_next) {
      Write(m_next, *m_ready[m_next]);
      // Frees the strip's memory at once, so only strips waiting for an earlier one are held.
      m_ready[m_next].reset();
    }
  }

 private:
  void Write(uint32_t strip, std::vector<uint8_t>& bytes) {
    if (TIFFWriteRawStrip(m_tiff, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0) {
      m_failed = true;  // the strips after it would stand in its place
      throw Failure("a strip was not written");
    }
    // The last strip may be short: the third of 87 rows would make 261, shown as 211 for a picture
    // of that height.
    const int64_t rows = int64_t{strip + 1} * m_rowsPerStrip;
    ShowRowsWritten(m_progress, static_cast<int32_t>(std::min<int64_t>(rows, m_height)), m_height);
  }

  TIFF* m_tiff;
  int32_t m_height;
  uint32_t m_rowsPerStrip;
  Progress* m_progress;
  std::mutex m_lock;
  // An empty slot is a strip that has not arrived or has already been written.
  std::vector<std::optional<std::vector<uint8_t>>> m_ready;
  uint32_t m_next = 0;
  bool m_failed = false;
};

// A view into the picture, not a copy, which relies on its rows lying one after another. With 211
// rows and 87 a strip, strip 2 starts at row 174 and has 37.
std::span<const uint8_t> StripRows(const Picture& picture, uint32_t strip, uint32_t rowsPerStrip) {
  const int64_t first = int64_t{strip} * rowsPerStrip;
  const int64_t rows = std::min<int64_t>(rowsPerStrip, picture.height - first);
  return {picture.Row(static_cast<int32_t>(first)),
          static_cast<std::size_t>(rows) * picture.RowBytes()};
}

void WriteStrips(TIFF* tiff, const Picture& picture, const WriteOptions& options,
                 uint32_t rowsPerStrip) {
  StripSink sink(tiff, picture, rowsPerStrip, options.progress);
  ParallelFor(TIFFNumberOfStrips(tiff), options.threads, [&](std::size_t index) {
    const auto strip = static_cast<uint32_t>(index);
    // Compression runs before Deliver takes the lock, so threads wait only for the writing. If it
    // throws, the strip never arrives and none after it is written.
    sink.Deliver(strip, CompressStrip(StripRows(picture, strip, rowsPerStrip), picture.kind,
                                      picture.width, options.tiffCompression));
  });
}

}  // namespace

std::optional<TiffCompression> TiffCompressionNamed(std::string_view name) {
  const auto sameLetter = [](char a, char b) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  };
  for (const CompressionName& entry : kCompressionNames) {
    if (std::ranges::equal(name, entry.name, sameLetter)) return entry.compression;
  }
  return std::nullopt;
}

void RequireTiffCodec(TiffCompression compression) {
  if (TIFFIsCODECConfigured(CompressionTag(compression)) == 1) return;
  for (const CompressionName& entry : kCompressionNames) {
    if (entry.compression == compression) {
      throw UsageError("this libtiff cannot read " + std::string(entry.name) +
                       "-compressed TIFF: choose another --compression");
    }
  }
}

void WriteTiff(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options) {
  // Declared before the handle so that it is destroyed after it: closing the TIFF can still report
  // an error here.
  std::string message;
  TIFFOpenOptions* openOptions = CollectingErrors(message);
  // TIFFClose closes the descriptor it was given, the copy.
  const int copy = Duplicate(descriptor, path);
  TiffHandle tiff(TIFFFdOpenExt(copy, path.c_str(), "w", openOptions));
  TIFFOpenOptionsFree(openOptions);
  if (!tiff) {
    // A failed open does not take over the copy, so it is closed here; the caller's own descriptor
    // stays open either way.
    close(copy);
    throw Failure("cannot write " + path.string() + ": " + message);
  }
  const uint32_t rowsPerStrip = RowsPerStrip(picture);
  SetTiffFields(tiff.get(), picture, options, rowsPerStrip);
  bool written = true;
  try {
    WriteStrips(tiff.get(), picture, options, rowsPerStrip);
  } catch (const Failure& failure) {
    // libtiff's own message, when there is one, says more than the sink's general one.
    if (message.empty()) message = failure.what();
    written = false;
  }
  written = written && TIFFWriteDirectory(tiff.get()) == 1;
  // Closed before the check, because errors from the last writes reach message only then. Any
  // message fails the file, even if every call reported success.
  tiff.reset();
  if (!written || !message.empty()) throw Failure("cannot write " + path.string() + ": " + message);
}

}  // namespace meps
