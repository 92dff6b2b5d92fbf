#include "writers/jpeg_writer.h"

// jpeglib.h wants FILE and size_t declared before it.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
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
void SetDensity(jpeg_compress_struct& jpeg, const JpegFrame& frame) {
  if (frame.xResolution <= 0 || frame.yResolution <= 0) return;
  const long x = std::lround(DotsPerInch(frame.xResolution));
  const long y = std::lround(DotsPerInch(frame.yResolution));
  if (x < 1 || y < 1 || x > 65535 || y > 65535) return;
  jpeg.density_unit = 1;
  jpeg.X_density = static_cast<UINT16>(x);
  jpeg.Y_density = static_cast<UINT16>(y);
}

// What every band is coded with.
struct Coding {
  JpegFrame frame;
  WriteOptions options;
  int32_t restartRows;  // MCU rows, 0: one band
  int32_t bandRows;     // pixel rows
  std::size_t bands;
};

Coding CodingOf(const JpegFrame& frame, const WriteOptions& options) {
  const int32_t restartRows =
      JpegRestartRows(frame.width, frame.height, frame.kind, options.quality);
  const int32_t bandRows =
      restartRows == 0 ? frame.height : restartRows * McuSide(frame.kind, options.quality);
  const auto bands = static_cast<std::size_t>(DividedUp(frame.height, std::max(bandRows, 1)));
  return {frame, options, restartRows, bandRows, bands};
}

// Rows of pixels stride bytes apart, from first.
struct Rows {
  const uint8_t* first;
  std::size_t stride;
};

// The compressor set for height rows of the picture.
void Configure(jpeg_compress_struct& jpeg, const Coding& coding, int32_t height) {
  const JpegFrame& frame = coding.frame;
  jpeg.image_width = static_cast<JDIMENSION>(frame.width);
  jpeg.image_height = static_cast<JDIMENSION>(height);
  const bool rgb = frame.kind == PixelKind::Rgb;
  jpeg.input_components = rgb ? 3 : 1;
  jpeg.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, coding.options.quality, TRUE);
  if (FullResolutionColour(frame.kind, coding.options.quality)) {
    for (int c = 0; c < 3; ++c) {
      jpeg.comp_info[c].h_samp_factor = 1;
      jpeg.comp_info[c].v_samp_factor = 1;
    }
  }
  // The bands share the standard Huffman tables: tables fitted to each
  // band's data would not join into one scan.
  jpeg.optimize_coding = FALSE;
  jpeg.restart_in_rows = coding.restartRows;
  SetDensity(jpeg, frame);
}

void WriteProfile(jpeg_compress_struct& jpeg, const WriteOptions& options) {
  if (const auto& profile = options.srgbProfile) {
    jpeg_write_icc_profile(&jpeg, profile->data(), static_cast<unsigned>(profile->size()));
  }
}

// count rows, shown on progress (when given) as rows of a picture height
// rows high.
void CompressRows(jpeg_compress_struct& jpeg, Rows source, int32_t count, Progress* progress,
                  int32_t height) {
  std::array<JSAMPROW, kRowsACall> rows{};
  for (int32_t y = 0; y < count;) {
    const int32_t taken = std::min(kRowsACall, count - y);
    // libjpeg only reads the rows it is given.
    for (int32_t i = 0; i < taken; ++i) {
      rows[static_cast<std::size_t>(i)] =
          const_cast<JSAMPROW>(source.first + static_cast<std::size_t>(y + i) * source.stride);
    }
    jpeg_write_scanlines(&jpeg, rows.data(), static_cast<JDIMENSION>(taken));
    y += taken;
    ShowRowsWritten(progress, y, height);
  }
}

// The whole picture in one pass, with the restart interval of its bands.
void WriteWhole(std::FILE* file, const Coding& coding, Rows picture) {
  Compress([&](jpeg_compress_struct& jpeg) {
    jpeg_stdio_dest(&jpeg, file);
    Configure(jpeg, coding, coding.frame.height);
    jpeg_start_compress(&jpeg, TRUE);
    WriteProfile(jpeg, coding.options);
    CompressRows(jpeg, picture, coding.frame.height, coding.options.progress, coding.frame.height);
    jpeg_finish_compress(&jpeg);
  });
}

// The rows of band index, from the picture's top.
int32_t FirstRowOf(const Coding& coding, std::size_t index) {
  return static_cast<int32_t>(index) * coding.bandRows;
}
int32_t RowsOf(const Coding& coding, std::size_t index) {
  const int32_t first = FirstRowOf(coding, index);
  return std::min(coding.frame.height - first, coding.bandRows);
}

// Band index, of rows, as a file of its own, as high as its rows. Bands
// but the last are whole MCU rows, so libjpeg pads nothing below them and
// their blocks are those of the whole picture; downsampling without
// smoothing reads no row outside an MCU row.
std::vector<uint8_t> CodeBand(const Coding& coding, std::size_t index, Rows rows) {
  const int32_t height = RowsOf(coding, index);
  // A guess at the coded size that seldom needs growing.
  std::vector<uint8_t> bytes(
      std::max<std::size_t>(4096, static_cast<std::size_t>(height) * rows.stride / 4));
  jpeg_destination_mgr destination{};
  destination.init_destination = &StartOutput;
  destination.empty_output_buffer = &GrowOutput;
  destination.term_destination = &EndOutput;
  Compress([&](jpeg_compress_struct& jpeg) {
    jpeg.client_data = &bytes;
    jpeg.dest = &destination;
    Configure(jpeg, coding, height);
    jpeg_start_compress(&jpeg, TRUE);
    // Only the first band's headers are kept.
    if (index == 0) WriteProfile(jpeg, coding.options);
    CompressRows(jpeg, rows, height, nullptr, height);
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
      SetFrameHeight(band, m_coding.frame.height);
      WriteBytes(m_file, band.first(start));
    } else {
      const std::array<uint8_t, 2> restart = {
          0xFF, static_cast<uint8_t>(kFirstRestart + (index - 1) % 8)};
      WriteBytes(m_file, restart);
    }
    WriteBytes(m_file, band.subspan(start, band.size() - start - kEndOfImage.size()));
    const int64_t rows = static_cast<int64_t>(index + 1) * m_coding.bandRows;
    ShowRowsWritten(m_coding.options.progress,
                    static_cast<int32_t>(std::min<int64_t>(rows, m_coding.frame.height)),
                    m_coding.frame.height);
  }

  std::FILE* m_file;
  const Coding& m_coding;
  std::mutex m_lock;
  std::vector<std::optional<std::vector<uint8_t>>> m_ready;
  std::size_t m_next = 0;
};

void WriteBands(std::FILE* file, const Coding& coding, const Picture& picture) {
  BandJoiner joiner(file, coding);
  ParallelFor(coding.bands, coding.options.threads, [&](std::size_t index) {
    const Rows rows{picture.Row(FirstRowOf(coding, index)), picture.RowBytes()};
    joiner.Deliver(index, CodeBand(coding, index, rows));
  });
  joiner.Finish();
}

JpegFrame FrameOf(const Picture& picture) {
  return {picture.width, picture.height, picture.kind, picture.xResolution, picture.yResolution};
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
  const Coding coding = CodingOf(FrameOf(picture), options);
  // Declared before the stream, so that it outlives it.
  std::vector<char> buffer(kStreamBuffer);
  File file = OpenForWriting(descriptor, path);
  std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  try {
    if (coding.bands <= 1 || options.threads <= 1) {
      WriteWhole(file.get(), coding, {picture.Row(0), picture.RowBytes()});
    } else {
      WriteBands(file.get(), coding, picture);
    }
  } catch (const Failure& failure) {
    throw Failure("cannot write " + path.string() + ": " + failure.what());
  }
  Close(std::move(file), path);
}

struct JpegRowWriter::State {
  State(const JpegFrame& frame, const WriteOptions& given, int descriptor,
        std::filesystem::path name)
      : coding(CodingOf(frame, given)),
        path(std::move(name)),
        rowBytes(RowBytes(frame.kind, frame.width)),
        buffer(kStreamBuffer),
        file(OpenForWriting(descriptor, path)),
        joiner(file.get(), coding),
        came(static_cast<std::size_t>(frame.height)),
        bands(coding.bands),
        arrived(coding.bands) {
    coding.options.progress = nullptr;
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  }

  bool Threaded() const { return coding.bands > 1 && coding.options.threads > 1; }

  Coding coding;
  std::filesystem::path path;
  std::size_t rowBytes;
  std::vector<char> buffer;  // before the stream, so that it outlives it
  File file;
  BandJoiner joiner;
  std::vector<bool> came;  // each row's
  // Each band's rows while they gather; not cleared, since every row comes.
  std::vector<std::unique_ptr<uint8_t[]>> bands;
  std::vector<int32_t> arrived;  // each band's rows that came

  std::mutex lock;
  std::condition_variable work;   // for the coders: a band ready, or the end
  std::condition_variable room;   // for the decode: a band coded, or a failure
  std::deque<std::size_t> ready;  // bands whose rows all came, to be coded
  std::size_t held = 0;           // bands gathering, waiting or being coded
  std::size_t gathering = 0;      // of them, bands whose rows have not all come
  std::size_t coded = 0;
  bool finishing = false;
  bool stopping = false;
  std::exception_ptr failure;
};

JpegRowWriter::JpegRowWriter(const JpegFrame& frame, const WriteOptions& options, int descriptor,
                             std::filesystem::path path)
    : m_state(std::make_unique<State>(frame, options, descriptor, std::move(path))) {
  if (!m_state->Threaded()) return;
  // The decode's thread is one of them: it brings the rows, which is the
  // most of the work the coders wait on.
  for (unsigned i = 1; i < m_state->coding.options.threads; ++i) {
    m_coders.emplace_back([this] { RunCoder(); });
  }
}

JpegRowWriter::~JpegRowWriter() {
  {
    const std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->stopping = true;
  }
  m_state->work.notify_all();
  for (std::thread& coder : m_coders) coder.join();
}

void JpegRowWriter::Row(int32_t y, const uint8_t* row) {
  State& state = *m_state;
  const Coding& coding = state.coding;
  if (y < 0 || y >= coding.frame.height) {
    throw Failure("cannot write " + state.path.string() + ": no row " + std::to_string(y));
  }
  if (state.came[static_cast<std::size_t>(y)]) {
    throw Failure("cannot write " + state.path.string() + ": row " + std::to_string(y) +
                  " came twice");
  }
  state.came[static_cast<std::size_t>(y)] = true;
  const auto band = static_cast<std::size_t>(y / coding.bandRows);
  const int32_t rows = RowsOf(coding, band);
  std::unique_ptr<uint8_t[]>& gathered = state.bands[band];
  if (!gathered) {
    if (state.Threaded()) MakeRoom();
    gathered =
        std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(rows) * state.rowBytes);
  }
  const auto at = static_cast<std::size_t>(y - FirstRowOf(coding, band));
  std::memcpy(gathered.get() + at * state.rowBytes, row, state.rowBytes);
  if (++state.arrived[band] < rows) return;
  if (!state.Threaded()) return Code(band);
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    --state.gathering;
    state.ready.push_back(band);
  }
  state.work.notify_one();
}

void JpegRowWriter::MakeRoom() {
  State& state = *m_state;
  const std::size_t most = 2 * std::size_t{state.coding.options.threads} + 1;
  std::unique_lock<std::mutex> lock(state.lock);
  // Rather than hold the picture, the decode codes a band itself, or waits
  // for a coder to finish one; with none but bands still gathering, as when
  // the rows come out of order, it goes on.
  while (state.held >= most && state.held > state.gathering && !state.failure) {
    if (state.ready.empty()) {
      state.room.wait(lock);
      continue;
    }
    const std::size_t band = state.ready.front();
    state.ready.pop_front();
    lock.unlock();
    Code(band);
    lock.lock();
  }
  if (state.failure) std::rethrow_exception(state.failure);
  ++state.held;
  ++state.gathering;
}

void JpegRowWriter::Code(std::size_t band) {
  State& state = *m_state;
  const std::unique_ptr<uint8_t[]> rows = std::move(state.bands[band]);
  try {
    state.joiner.Deliver(band, CodeBand(state.coding, band, {rows.get(), state.rowBytes}));
  } catch (const Failure& failure) {
    throw Failure("cannot write " + state.path.string() + ": " + failure.what());
  }
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    --state.held;
    ++state.coded;
  }
  state.room.notify_one();
}

void JpegRowWriter::RunCoder() {
  State& state = *m_state;
  for (;;) {
    std::size_t band = 0;
    {
      std::unique_lock<std::mutex> lock(state.lock);
      state.work.wait(lock, [&] {
        return state.stopping || state.failure || !state.ready.empty() || state.finishing;
      });
      if (state.stopping || state.failure || state.ready.empty()) return;
      band = state.ready.front();
      state.ready.pop_front();
    }
    try {
      Code(band);
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(state.lock);
        if (!state.failure) state.failure = std::current_exception();
      }
      state.work.notify_all();
      state.room.notify_one();
      return;
    }
  }
}

void JpegRowWriter::Finish() {
  State& state = *m_state;
  {
    const std::lock_guard<std::mutex> lock(state.lock);
    state.finishing = true;
  }
  state.work.notify_all();
  // The decode's thread joins the coders for the bands left.
  for (;;) {
    std::size_t band = 0;
    {
      const std::lock_guard<std::mutex> lock(state.lock);
      if (state.failure || state.ready.empty()) break;
      band = state.ready.front();
      state.ready.pop_front();
    }
    Code(band);
  }
  for (std::thread& coder : m_coders) coder.join();
  m_coders.clear();
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.coded != state.coding.bands) {
    throw Failure("cannot write " + state.path.string() + ": rows of the picture did not come");
  }
  state.joiner.Finish();
  Close(std::move(state.file), state.path);
}

}  // namespace meps
