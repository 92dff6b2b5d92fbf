#include "writers/png_writer.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "support/parallel.h"
#include "writers/deflate_bands.h"
#include "writers/png_filters.h"
#include "writers/write_options.h"
#include "writers/writer_support.h"

namespace meps {

namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Bands are this large at least, so that their ends (a flush, a fresh
// start of the Huffman codes) cost little; and a large picture has this
// many, a few for each of a machine's threads, so that no thread waits
// long for the slowest. The bands follow from the picture alone, so that
// its file is the same on any number of threads.
constexpr std::size_t kLeastBandBytes = std::size_t{256} << 10;
constexpr std::size_t kBands = 64;
constexpr std::size_t kBandsAheadPerThread = 2;
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
constexpr std::size_t kWindow = 32768;

void PutBigEndian(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

void WriteBytes(std::FILE* file, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// Length, type, data, and the CRC-32 of type and data. The stream's error
// flag, checked on closing, catches what is lost.
void WriteChunk(std::FILE* file, std::string_view type, std::span<const uint8_t> data) {
  std::array<uint8_t, 8> head{};
  PutBigEndian(head.data(), static_cast<uint32_t>(data.size()));
  std::memcpy(head.data() + 4, type.data(), 4);
  // ISA-L's gzip CRC is PNG's, in a fraction of zlib's time.
  uint32_t crc = crc32_gzip_refl(0, head.data() + 4, 4);
  if (!data.empty()) crc = crc32_gzip_refl(crc, data.data(), data.size());
  std::array<uint8_t, 4> tail{};
  PutBigEndian(tail.data(), crc);
  WriteBytes(file, head);
  WriteBytes(file, data);
  WriteBytes(file, tail);
}

uint8_t ColourType(PixelKind kind) {
  if (kind == PixelKind::Rgb) return 2;
  if (kind == PixelKind::Rgba) return 6;
  return 0;  // grey of any depth
}

// The sRGB chunk, with the gAMA and cHRM that readers without sRGB take
// instead (the values PNG sets down for sRGB): 13 bytes say
// what an embedded profile of some kilobytes would.
void WriteSrgb(std::FILE* file) {
  constexpr std::array<uint8_t, 1> kPerceptual = {0};
  WriteChunk(file, "sRGB", kPerceptual);
  std::array<uint8_t, 4> gamma{};
  PutBigEndian(gamma.data(), 45455);
  WriteChunk(file, "gAMA", gamma);
  constexpr uint32_t kChromaticities[] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  std::array<uint8_t, 32> chromaticities{};
  for (std::size_t i = 0; i < std::size(kChromaticities); ++i) {
    PutBigEndian(chromaticities.data() + 4 * i, kChromaticities[i]);
  }
  WriteChunk(file, "cHRM", chromaticities);
}

void WriteHeader(std::FILE* file, const Picture& picture, bool srgb) {
  WriteBytes(file, kSignature);
  std::array<uint8_t, 13> header{};
  PutBigEndian(header.data(), static_cast<uint32_t>(picture.width));
  PutBigEndian(header.data() + 4, static_cast<uint32_t>(picture.height));
  header[8] = static_cast<uint8_t>(SampleBits(picture.kind));
  header[9] = ColourType(picture.kind);
  // Compression, filter method and interlace: 0, the only ones PNG has
  // but Adam7.
  WriteChunk(file, "IHDR", header);
  if (srgb) WriteSrgb(file);
  if (!HasResolution(picture)) return;
  const uint32_t x = PixelsPerMetre(picture.xResolution);
  const uint32_t y = PixelsPerMetre(picture.yResolution);
  // Under half a pixel per metre rounds to 0, which readers take for no
  // resolution or reject: such a picture has none worth telling.
  if (x == 0 || y == 0) return;
  std::array<uint8_t, 9> physical{};
  PutBigEndian(physical.data(), x);
  PutBigEndian(physical.data() + 4, y);
  physical[8] = 1;  // the unit is the metre
  WriteChunk(file, "pHYs", physical);
}

// The zlib stream as IDAT chunks of a bounded size.
class IdatWriter {
 public:
  explicit IdatWriter(std::FILE* file) : m_file(file) { m_buffer.reserve(kIdatBytes); }

  void Add(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), kIdatBytes - m_buffer.size());
      const std::span<const uint8_t> piece = bytes.first(taken);
      m_buffer.insert(m_buffer.end(), piece.begin(), piece.end());
      bytes = bytes.subspan(taken);
      if (m_buffer.size() == kIdatBytes) Flush();
    }
  }
  void Flush() {
    if (!m_buffer.empty()) WriteChunk(m_file, "IDAT", m_buffer);
    m_buffer.clear();
  }

 private:
  std::FILE* m_file;
  std::vector<uint8_t> m_buffer;
};

struct Encoding {
  const Picture& picture;
  DeflateLevel level;
  bool filtered;  // 8-bit samples: each row's filter chosen; else none
  std::size_t pixelBytes;
};

Encoding EncodingOf(const Picture& picture, CompressionLevel level) {
  const DeflateLevel deflateLevel = level == CompressionLevel::Fast   ? kDeflateFast
                                    : level == CompressionLevel::Best ? kDeflateBest
                                                                      : kDeflateDefault;
  const bool filtered = SampleBits(picture.kind) == 8;
  return {picture, deflateLevel, filtered, filtered ? Channels(picture.kind) : 1};
}

// Rows [first, end) as PNG stores them, each after its filter type, in out.
void FilterRows(const Encoding& encoding, int32_t first, int32_t end, std::vector<uint8_t>& out) {
  const Picture& picture = encoding.picture;
  const std::size_t bytes = picture.RowBytes();
  out.resize(static_cast<std::size_t>(end - first) * (bytes + 1));
  std::vector<uint8_t> zeros(encoding.filtered ? bytes : 0);
  std::vector<uint8_t> scratch(encoding.filtered ? 4 * bytes : 0);
  for (int32_t y = first; y < end; ++y) {
    uint8_t* stored = out.data() + static_cast<std::size_t>(y - first) * (bytes + 1);
    if (!encoding.filtered) {
      // As libpng: filters do not pay for samples below a byte.
      stored[0] = static_cast<uint8_t>(RowFilter::None);
      std::memcpy(stored + 1, picture.Row(y), bytes);
      continue;
    }
    const RowContext context{picture.Row(y), y > 0 ? picture.Row(y - 1) : zeros.data(), bytes,
                             encoding.pixelBytes};
    FilterBest(context, stored, scratch.data());
  }
}

int32_t BandRows(const Picture& picture, int32_t asked) {
  if (asked > 0) return asked;
  const std::size_t rowBytes = picture.RowBytes() + 1;
  const std::size_t total = rowBytes * static_cast<std::size_t>(picture.height);
  const std::size_t bytes = std::max(kLeastBandBytes, total / kBands + 1);
  return static_cast<int32_t>(
      std::clamp<std::size_t>(bytes / rowBytes, 1, static_cast<std::size_t>(picture.height)));
}

// Rows [first, end) compressed as one band; the rows above whose bytes
// fill its dictionary are filtered again here, so that no band waits for
// another.
DeflatedBand DeflateRows(const Encoding& encoding, int32_t first, int32_t end) {
  const std::size_t rowBytes = encoding.picture.RowBytes() + 1;
  const int32_t primeRows = static_cast<int32_t>((kWindow + rowBytes - 1) / rowBytes);
  const int32_t start = std::max(0, first - primeRows);
  std::vector<uint8_t> rows;
  FilterRows(encoding, start, end, rows);
  const std::span<const uint8_t> all(rows);
  const std::size_t split = static_cast<std::size_t>(first - start) * rowBytes;
  return DeflateBand(all.first(split), all.subspan(split), end == encoding.picture.height,
                     encoding.level);
}

// The zlib stream's bands in order, each written and let go as soon as the
// bands before it are. A band starts only within a few bands a thread of
// the next one to write, so that a thread held up (the machine busy) does
// not leave the others piling up done bands behind it.
class BandSink {
 public:
  BandSink(std::FILE* file, const Encoding& encoding, std::size_t count, unsigned threads,
           Progress* progress)
      : m_idat(file),
        m_bands(count),
        m_ahead(std::size_t{threads} * kBandsAheadPerThread),
        m_height(encoding.picture.height),
        m_progress(progress) {
    m_idat.Add(ZlibHeader(encoding.level));
  }

  // False once another band failed: this one is not wanted.
  bool WaitForTurn(std::size_t index) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_turn.wait(lock, [&] { return m_abandoned || index < m_next + m_ahead; });
    return !m_abandoned;
  }

  void Abandon() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_abandoned = true;
    m_turn.notify_all();
  }

  void Put(std::size_t index, DeflatedBand band, int32_t rows) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_bands[index] = {std::move(band), rows};
    for (; m_next < m_bands.size() && m_bands[m_next].rows > 0; ++m_next) {
      Ready& ready = m_bands[m_next];
      m_idat.Add(ready.band.bytes);
      m_adler = JoinedAdler(m_adler, ready.band);
      m_rowsWritten += ready.rows;
      ready = Ready();
      ShowRowsWritten(m_progress, m_rowsWritten, m_height);
    }
    m_turn.notify_all();
  }

  void Finish() {
    std::array<uint8_t, 4> trailer{};
    PutBigEndian(trailer.data(), m_adler);
    m_idat.Add(trailer);
    m_idat.Flush();
  }

 private:
  struct Ready {
    DeflatedBand band;
    int32_t rows = 0;  // 0 while the band is not done
  };

  IdatWriter m_idat;
  std::vector<Ready> m_bands;
  std::size_t m_next = 0;
  std::size_t m_ahead;
  bool m_abandoned = false;
  uint32_t m_adler = 1;
  int32_t m_height;
  int32_t m_rowsWritten = 0;
  Progress* m_progress;
  std::mutex m_lock;
  std::condition_variable m_turn;
};

void WriteBands(std::FILE* file, const Encoding& encoding, unsigned threads, int32_t bandRows,
                Progress* progress) {
  const int32_t height = encoding.picture.height;
  const std::size_t count = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
  BandSink sink(file, encoding, count, threads, progress);
  ParallelFor(count, threads, [&](std::size_t i) {
    if (!sink.WaitForTurn(i)) return;
    const int32_t first = static_cast<int32_t>(i) * bandRows;
    const int32_t end = std::min(height, first + bandRows);
    try {
      sink.Put(i, DeflateRows(encoding, first, end), end - first);
    } catch (...) {
      sink.Abandon();
      throw;
    }
  });
  sink.Finish();
}

}  // namespace

void WritePng(const Picture& picture, int descriptor, const std::filesystem::path& path,
              const WriteOptions& options, int32_t bandRows) {
  File file = OpenForWriting(descriptor, path);
  WriteHeader(file.get(), picture, options.srgbProfile.has_value());
  const Encoding encoding = EncodingOf(picture, options.level);
  const unsigned threads = std::max(1u, options.threads);
  WriteBands(file.get(), encoding, threads, BandRows(picture, bandRows), options.progress);
  WriteChunk(file.get(), "IEND", {});
  Close(std::move(file), path);
}

}  // namespace meps
