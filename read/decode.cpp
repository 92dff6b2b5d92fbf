// libmeps-read: planning a decode and decoding into the caller's buffer.
// The filter's rows go straight into the caller's rows wherever the output
// keeps their layout, else through one row of their own; CMYK into sRGB
// is converted in bands as the rows arrive, on several threads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meps/read.h"
#include "picture/pixel_buffer.h"
#include "read/api_cmyk.h"
#include "read/api_context.h"
#include "read/bilevel_decimation.h"
#include "read/fitted_thumbnail.h"
#include "read/header_checks.h"
#include "read/picture_import.h"
#include "read/picture_reading.h"
#include "read/sub_byte_rows.h"
#include "support/parallel.h"
#include "support/progress.h"

namespace meps {

namespace {

// The caller's buffer.
struct Target {
  // Distance in bytes from the start of one row to the next. It may exceed a row's own bytes, and
  // the gap between rows is left unwritten.
  uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  // The row number is widened before the multiply, so the offset is worked out in size_t and not
  // in 32 bits. Nothing is checked here: RequireRoom must have accepted the buffer first.
  uint8_t* Row(int32_t y) const { return pixels + static_cast<std::size_t>(y) * stride; }
};

// What a request gives: the picture's kind as it arrives, and the kind the
// caller's rows hold.
struct Output {
  PixelKind delivered = PixelKind::Grey;
  PixelKind stored = PixelKind::Grey;
  const CmykToRgb* transform = nullptr;  // CMYK into sRGB; null for the formula
};

// What PlanRequest settles before any pixel is decoded: image is what the caller is told, the rest
// steers the import. For a preview region only image and output are filled in, so code that reads
// plan or header must have ruled the previews out first.
struct Planned {
  meps_read_image image{};
  Output output;
  Plan plan;
  Header header;
};

std::string KindWords(PixelKind kind) {
  return std::string(KindName(kind)) + " pictures";
}

// Picks the kind the caller's rows will hold, or throws with the request that would work instead.
// Native takes whatever arrives, so it is never refused.
PixelKind StoredKind(PixelKind delivered, meps_read_format format) {
  switch (format) {
    case MEPS_READ_NATIVE:
      return delivered;
    case MEPS_READ_GREY8:
      if (delivered == PixelKind::Grey || CanConvert(delivered, PixelKind::Grey)) {
        return PixelKind::Grey;
      }
      throw UsageError("8-bit grey cannot hold " + KindWords(delivered) +
                       "; ask for RGB or the native kind");
    case MEPS_READ_RGB8:
      if (CanConvert(delivered, PixelKind::Rgb)) return PixelKind::Rgb;
      throw UsageError("8-bit RGB cannot hold " + KindWords(delivered) +
                       "; ask for RGBA or the native kind");
    case MEPS_READ_RGBA8:
      // No row is converted to RGBA directly: it is made RGB first and then spread with an alpha
      // of 255. The test is therefore whether the kind can become RGB.
      if (delivered == PixelKind::Rgba || CanConvert(delivered, PixelKind::Rgb)) {
        return PixelKind::Rgba;
      }
      break;
  }
  throw UsageError("8-bit RGBA cannot hold " + KindWords(delivered));
}

// Joins the delivered kind with the kind asked for. A transform is looked up only when CMYK has to
// become something else; native CMYK passes through untouched. A request without CMYK settings
// gets the default ones.
Output OutputFor(PixelKind delivered, const meps_read_request& request) {
  Output output{delivered,
                Run(MEPS_READ_ERR_REQUEST, [&] { return StoredKind(delivered, request.format); }),
                nullptr};
  if (delivered == PixelKind::Cmyk && output.stored != delivered) {
    output.transform = TransformOf(request.cmyk != nullptr ? *request.cmyk : DefaultCmyk());
  }
  return output;
}

// RGB pixels at the start of row spread to RGBA, from the right so that no
// pixel is written over before it is read.
void SpreadToRgba(uint8_t* row, int32_t width) {
  // With two pixels, x = 1 moves bytes 3 to 5 up to 4 to 6 and sets byte 7, then x = 0 keeps bytes
  // 0 to 2 and sets byte 3. Going from the left, the alpha at byte 3 would destroy the second
  // pixel's red.
  for (auto x = static_cast<std::size_t>(width); x-- > 0;) {
    row[4 * x + 3] = 0xFF;
    row[4 * x + 2] = row[3 * x + 2];
    row[4 * x + 1] = row[3 * x + 1];
    row[4 * x] = row[3 * x];
  }
}

// CMYK rows gathered into bands of about 64 Ki pixels, and converted a wave
// of bands at a time, one a thread, each into the caller's rows. Rows that
// never arrive hold no ink.
class CmykBands {
 public:
  // For a picture 1000 wide and 200 high a band is 65536 / 1000 = 65 rows, and (200 + 64) / 65
  // gives 4 bands, the last holding 5 rows. Past 65536 pixels of width the quotient is 0, so it is
  // raised to one row a band.
  CmykBands(const CmykToRgb& transform, Target target, bool rgba, int32_t width, int32_t height,
            unsigned threads)
      : m_transform(transform),
        m_target(target),
        m_rgba(rgba),
        m_width(width),
        m_height(height),
        m_bandRows(std::max(1, (1 << 16) / width)),
        m_bands(static_cast<std::size_t>((height + m_bandRows - 1) / m_bandRows)),
        m_threads(std::max(threads, 1u)) {}

  // Gives the place for row y inside its band, making the band's buffer on first use. With 65 rows
  // a band, row 130 is the first row of band 2. Rows may come in any order, since each band is
  // found by its number.
  uint8_t* Row(int32_t y) {
    Band& band = m_bands[static_cast<std::size_t>(y / m_bandRows)];
    if (band.cmyk.empty()) band.cmyk = Buffer(y / m_bandRows);
    return band.cmyk.data() + static_cast<std::size_t>(y % m_bandRows) * CmykRowBytes();
  }

  // Counts a row as written and queues its band once full. The count does not tell rows apart, so
  // each row must be reported once, after its bytes are in place. Conversion waits until there is
  // a band for each thread.
  void Arrived(int32_t y) {
    const int32_t index = y / m_bandRows;
    if (++m_bands[static_cast<std::size_t>(index)].arrived < RowsOf(index)) return;
    m_ready.push_back(index);
    if (m_ready.size() >= m_threads) ConvertReady();
  }

  // Must follow the last row, or the bands still waiting never reach the caller. The first call
  // converts the full bands left in the queue and marks them, so that the loop does not queue them
  // again.
  void Finish() {
    ConvertReady();
    for (std::size_t i = 0; i < m_bands.size(); ++i) {
      Band& band = m_bands[i];
      if (band.converted) continue;
      const auto index = static_cast<int32_t>(i);
      // A band no row reached has no buffer yet. It gets a zeroed one, so its rows are converted
      // from no ink and the caller's buffer is filled there too.
      if (band.cmyk.empty()) band.cmyk = Buffer(index);
      m_ready.push_back(index);
      if (m_ready.size() >= m_threads) ConvertReady();
    }
    ConvertReady();
  }

 private:
  struct Band {
    std::vector<uint8_t> cmyk;
    int32_t arrived = 0;
    bool converted = false;
  };

  std::size_t CmykRowBytes() const { return 4 * static_cast<std::size_t>(m_width); }
  // Every band is m_bandRows high except the last, which takes what is left: with 200 rows in
  // bands of 65, band 3 has min(65, 200 - 195) = 5.
  int32_t RowsOf(int32_t index) const {
    return std::min(m_bandRows, m_height - index * m_bandRows);
  }

  // Bands done with are used again, cleared.
  std::vector<uint8_t> Buffer(int32_t index) {
    const std::size_t size = static_cast<std::size_t>(RowsOf(index)) * CmykRowBytes();
    std::vector<uint8_t> buffer;
    if (!m_spare.empty()) {
      buffer = std::move(m_spare.back());
      m_spare.pop_back();
    }
    // Sets both length and content: a spare may come from a band of another height, and it still
    // holds the old ink, which would show through wherever a row fails to arrive.
    buffer.assign(size, 0);
    return buffer;
  }

  // Runs on several threads at once. Each call reads its own band and writes only that band's rows
  // of the target, so calls for different bands never touch the same bytes.
  void Convert(int32_t index) const {
    const Band& band = m_bands[static_cast<std::size_t>(index)];
    for (int32_t r = 0; r < RowsOf(index); ++r) {
      uint8_t* out = m_target.Row(index * m_bandRows + r);
      m_transform.Convert(band.cmyk.data() + static_cast<std::size_t>(r) * CmykRowBytes(), out,
                          static_cast<std::size_t>(m_width));
      // The transform leaves three bytes a pixel at the start of the caller's row, which has room
      // for four, so the alpha can be added without a second buffer.
      if (m_rgba) SpreadToRgba(out, m_width);
    }
  }

  void ConvertReady() {
    // The threads only read the members here. Marking bands and moving their buffers waits until
    // the loop is over and stays on the calling thread, so m_ready and m_spare need no lock.
    ParallelFor(m_ready.size(), m_threads, [this](std::size_t i) { Convert(m_ready[i]); });
    for (const int32_t index : m_ready) {
      Band& band = m_bands[static_cast<std::size_t>(index)];
      band.converted = true;
      m_spare.push_back(std::move(band.cmyk));
      // A vector that was moved from has unspecified content. Clearing it makes it surely empty,
      // which is what Row and Finish test to see whether a band has a buffer.
      band.cmyk.clear();
    }
    m_ready.clear();
  }

  // Not owned: the transform must outlive the bands. The reference also rules out assignment, so a
  // RowWriter holding bands can be moved into place by construction only.
  const CmykToRgb& m_transform;
  Target m_target;
  bool m_rgba;
  int32_t m_width;
  int32_t m_height;
  // Declared ahead of m_bands because members are built in this order, and the number of bands is
  // worked out from it.
  int32_t m_bandRows;
  std::vector<Band> m_bands;
  std::vector<int32_t> m_ready;
  std::vector<std::vector<uint8_t>> m_spare;
  unsigned m_threads;
};

// Rows of the delivered kind into the caller's rows of the stored kind:
// in place where the layout is kept (RGB spread to RGBA there after), else
// through a row of its own.
class RowWriter {
 public:
  // Chooses one of three routes for the whole picture: a transform gathers rows in bands, a kept
  // layout needs no buffer, and everything else goes through m_row. Callers fill DeliveredRow(y),
  // call Written(y), and call Finish after the last row.
  RowWriter(const Output& output, Target target, int32_t width, int32_t height, unsigned threads)
      : m_output(output), m_target(target), m_width(width), m_height(height) {
    if (output.transform != nullptr) {
      m_bands.emplace(*output.transform, target, output.stored == PixelKind::Rgba, width, height,
                      threads);
    } else if (!InPlace()) {
      m_row.resize(RowBytes(output.delivered, width));
    }
  }

  // Where row y of the delivered kind goes.
  uint8_t* DeliveredRow(int32_t y) {
    if (m_bands) return m_bands->Row(y);
    return InPlace() ? m_target.Row(y) : m_row.data();
  }

  // Completes row y once its delivered bytes are in place. When the row went through m_row this
  // must happen before the next DeliveredRow is filled, because all rows share that one buffer.
  void Written(int32_t y) {
    if (m_bands) return m_bands->Arrived(y);
    uint8_t* row = m_target.Row(y);
    if (!InPlace()) ConvertRow(m_output.delivered, m_row.data(), m_width, Converted(), row);
    if (m_output.stored == PixelKind::Rgba && m_output.delivered != PixelKind::Rgba) {
      SpreadToRgba(row, m_width);
    }
  }

  // Every row white before any arrives, for an import that may end early:
  // CMYK of no ink, and for converted bands (no ink too) at Finish.
  void FillWhite() {
    // Band buffers start as zeros and Finish converts the rows that never came, so filling the
    // caller's rows here would be wasted work.
    if (m_bands) return;
    const uint8_t white = m_output.stored == PixelKind::Cmyk ? 0 : 0xFF;
    // Only the picture's bytes of each row are set, not the gap up to the stride. For RGBA the
    // 0xFF covers the alpha as well, so missing rows are opaque white.
    const std::size_t bytes = RowBytes(m_output.stored, m_width);
    for (int32_t y = 0; y < m_height; ++y) std::memset(m_target.Row(y), white, bytes);
  }

  // Does nothing unless rows were gathered in bands; on the other routes each row is complete when
  // Written returns.
  void Finish() {
    if (m_bands) m_bands->Finish();
  }

 private:
  // The kind ConvertRow has to produce. For RGBA that is RGB, to be spread afterwards: a grey 90
  // becomes 90, 90, 90 and then 90, 90, 90, 255.
  PixelKind Converted() const {
    return m_output.stored == PixelKind::Rgba ? PixelKind::Rgb : m_output.stored;
  }
  // RGB into RGBA counts as in place because the three bytes a pixel fit at the start of a row
  // with room for four, and Written spreads them there.
  bool InPlace() const {
    return m_output.delivered == m_output.stored ||
           (m_output.delivered == PixelKind::Rgb && m_output.stored == PixelKind::Rgba);
  }

  Output m_output;
  Target m_target;
  int32_t m_width;
  int32_t m_height;
  std::optional<CmykBands> m_bands;
  std::vector<uint8_t> m_row;
};

// The filter's percentages handed to the caller's callback, which may stop
// the decode: the sink throws then, at the next row.
class PercentWatch final : public Progress {
 public:
  PercentWatch(meps_read_progress_fn callback, void* data)
      : Progress("", false), m_callback(callback), m_data(data) {}

  // Only stores the number. The callback is called from Tell, which the sinks call at each row, so
  // a request to stop is thrown from there and not out of this progress update.
  void Update(int percent) override { m_percent = std::clamp(percent, 0, 100); }

  // The filter's last row comes before 100 %.
  void Finish() {
    Update(100);
    Tell();
  }

  void Tell() {
    // The callback hears of a percentage once, however many rows arrive while it stands. For 0, 0,
    // 1 over three rows it is called with 0 and 1.
    if (m_callback == nullptr || m_percent == m_told) return;
    m_told = m_percent;
    if (m_callback(m_data, m_percent) != 0) throw Cancelled{};
  }

 private:
  meps_read_progress_fn m_callback;
  void* m_data;
  int m_percent = 0;
  // No clamped percentage equals -1, so the first row tells the callback 0 %.
  int m_told = -1;
};

// Places the rows of an import in the caller's buffer.
class BufferRows final : public RowSink {
 public:
  BufferRows(const Header& header, Size size, RowWriter writer, bool whiteRows, PercentWatch& watch)
      : m_placer(header),
        m_arrivals(header.bitsPerPixel, size.width, size.height),
        m_writer(std::move(writer)),
        m_watch(watch) {
    if (whiteRows) m_writer.FillWhite();
  }

  // The callback is asked before the row is touched, so a cancelled decode writes nothing more.
  // The row is stored at the y that m_arrivals returns, not at the filter's own index.
  void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) override {
    m_watch.Tell();
    const int32_t y = m_arrivals.Arrive(index, bytes, pixels);
    m_placer.Place(bytes, m_arrivals.Width(), m_writer.DeliveredRow(y));
    m_writer.Written(y);
  }

  int32_t MissingRows() const { return m_arrivals.MissingRows(); }
  void RequireAll() const { m_arrivals.RequireAll(); }
  void Finish() { m_writer.Finish(); }

 private:
  RowPlacer m_placer;
  RowArrivals m_arrivals;
  RowWriter m_writer;
  PercentWatch& m_watch;
};

// The rows of one import, cropped to the plan's left edge.
struct TrimmedRows {
  TrimmedRows(const Header& header, const Plan& plan, Size size, RowWriter writer, bool whiteRows,
              PercentWatch& watch)
      : rows(header, size, std::move(writer), whiteRows, watch),
        trimmer(rows, header.bitsPerPixel, plan.leadingPixels) {}
  // Must stay declared before trimmer, which is built over it. ImportInto keeps the pair on the
  // heap and hands out the trimmer by reference, so neither moves during an import.
  BufferRows rows;
  LeadingPixelTrimmer trimmer;
};

// Carries what stays the same through one decode, so that ImportDecimated and ImportInto take few
// arguments. It owns nothing: planned and watch live in DecodeInto and must outlast it.
struct Decode {
  meps_read_ctx& ctx;
  const Planned& planned;
  bool partial;
  unsigned threads;
  PercentWatch& watch;
};

// The plan's import into target as output says; what was wrong when
// partial kept a damaged picture.
std::optional<std::string> ImportInto(const Decode& decode, const Output& output, Target target,
                                      Size size, FilterSession& session) {
  const Planned& planned = decode.planned;
  const EpsInput& input = *decode.ctx.input;
  std::unique_ptr<TrimmedRows> rows;
  const auto freshRows = [&]() -> RowSink& {
    // Each call starts afresh with a new writer and a new count of arrivals, so nothing from an
    // earlier attempt is counted. The old rows go first, so that two sets of buffers are not held
    // at once.
    rows.reset();
    rows = std::make_unique<TrimmedRows>(
        planned.header, planned.plan, size,
        RowWriter(output, target, size.width, size.height, decode.threads), decode.partial,
        decode.watch);
    return rows->trimmer;
  };
  const ImportOutcome outcome = Run(MEPS_READ_ERR_DATA, [&] {
    return ImportPlannedRows(*decode.ctx.filter, session, planned.header, planned.plan, input,
                             freshRows, decode.watch);
  });
  std::optional<std::string> damage;
  if (outcome.ok) {
    // An import that reports success must still have delivered every row. This check comes before
    // 100 % is told, so the callback does not hear of completion for a picture with gaps.
    Run(MEPS_READ_ERR_DATA, [&] { rows->rows.RequireAll(); });
    decode.watch.Finish();
  } else {
    const std::string failure = Run(MEPS_READ_ERR_DATA, [&] {
      return DataFailure(*decode.ctx.filter, outcome, planned.plan, planned.header, input);
    });
    // Without the partial flag a failed import ends here. With it the failure becomes the returned
    // text, and the rows that did arrive are kept, the others having been set to white or no ink.
    if (!decode.partial) throw ApiFailure{MEPS_READ_ERR_DATA, failure, 0};
    damage = PartialDamage(failure, rows->rows.MissingRows());
  }
  // Reached by complete and by partial pictures alike: CMYK bands still waiting are converted
  // here, and a partial picture's missing rows with them.
  rows->rows.Finish();
  return damage;
}

// Sends a finished picture through the same RowWriter as an import, so both give the same layouts.
// The picture must be of the kind output.delivered, since its row bytes are copied into room
// measured for that kind.
void WritePicture(const Picture& picture, const Output& output, Target target, unsigned threads) {
  RowWriter writer(output, target, picture.width, picture.height, threads);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::copy_n(picture.Row(y), picture.RowBytes(), writer.DeliveredRow(y));
    writer.Written(y);
  }
  writer.Finish();
}

// A 1-bit picture read whole into a picture of its own, then decimated.
std::optional<std::string> ImportDecimated(const Decode& decode, Target target,
                                           FilterSession& session) {
  const Planned& planned = decode.planned;
  Picture whole(planned.plan.width, planned.plan.height, planned.output.delivered);
  // Delivered and stored are the same here, so the rows land in whole as they are. Any conversion
  // to the caller's format waits for the decimated picture below.
  const Output native{planned.output.delivered, planned.output.delivered, nullptr};
  std::optional<std::string> damage =
      ImportInto(decode, native, {whole.pixels.data(), whole.RowBytes()},
                 {whole.width, whole.height}, session);
  const bool topDown = Run(MEPS_READ_ERR_EXTRAS, [&] { return RowsStandTopDown(session); });
  const Picture decimated = DecimatedBilevel(whole, *planned.plan.decimateTo, topDown);
  WritePicture(decimated, planned.output, target, decode.threads);
  return damage;
}

// Makes the thumbnail once and keeps it in the context, so planning and then decoding reads it a
// single time. The returned reference points into the context.
const Picture& ThumbnailOf(meps_read_ctx& ctx) {
  if (ctx.thumbnail) return *ctx.thumbnail;
  const EpsInput& input = OpenInput(ctx);
  Run(MEPS_READ_ERR_NO_PREVIEW, [&] { RequirePreview(input); });
  FilterSession session(*ctx.filter, input);
  const Header header =
      Run(MEPS_READ_ERR_FORMAT, [&] { return session.ReadHeader(flagThumbnail); });
  ctx.thumbnail = Run(MEPS_READ_ERR_DATA, [&] { return ImportThumbnail(session, header, input); });
  return *ctx.thumbnail;
}

// The largest side a fitted thumbnail is asked for.
constexpr int32_t kLargestFittedSide = 4096;

const Picture& FittedThumbnailOf(meps_read_ctx& ctx, int32_t side) {
  if (side < 1 || side > kLargestFittedSide) {
    // The message spells the limit out, so it has to change together with kLargestFittedSide.
    throw ApiFailure{
        MEPS_READ_ERR_REQUEST,
        "a fitted thumbnail's side must be 1 to 4096 pixels, not " + std::to_string(side), 0};
  }
  // One fitted thumbnail is kept, and only for the side it was made for. Asking for another side
  // replaces it, so a reference from an earlier call must not be used after that.
  if (ctx.fitted && ctx.fittedSide == side) return *ctx.fitted;
  const EpsInput& input = OpenInput(ctx);
  // Dropped before the new one is made, which frees its memory. If making the new one fails,
  // nothing is kept and the next call tries again, whatever fittedSide still says.
  ctx.fitted.reset();
  ctx.fitted = Run(MEPS_READ_ERR_DATA, [&] { return FittedThumbnail(*ctx.filter, input, side); });
  ctx.fittedSide = side;
  return *ctx.fitted;
}

// The picture a preview region stands for, made once.
const Picture& PreviewPictureOf(meps_read_ctx& ctx, const meps_read_request& request) {
  return request.region == MEPS_READ_FITTED_THUMBNAIL ? FittedThumbnailOf(ctx, request.width)
                                                      : ThumbnailOf(ctx);
}

bool IsPreviewRegion(meps_read_region region) {
  return region == MEPS_READ_THUMBNAIL || region == MEPS_READ_FITTED_THUMBNAIL;
}

// Turns the region into what PlanImport takes: a crop, a resample size, or neither for the whole
// picture. The preview cases are there for the switch; PlanRequest sends those regions elsewhere
// before calling this.
PictureRequest PictureRequestOf(const meps_read_request& request) {
  PictureRequest asked;
  switch (request.region) {
    case MEPS_READ_WHOLE:
      break;
    case MEPS_READ_CROP:
      asked.crop = RECT{request.left, request.top, request.right, request.bottom};
      break;
    case MEPS_READ_RESAMPLE:
      asked.resample = Size{request.width, request.height};
      // The words by which the size is known in messages: the caller's own name for it if there is
      // one, else for example "the size 640 x 480".
      asked.resampleGiven = request.size_name != nullptr
                                ? std::string(request.size_name)
                                : "the size " + std::to_string(request.width) + " x " +
                                      std::to_string(request.height);
      Run(MEPS_READ_ERR_REQUEST,
          [&] { RequireResampleSize(*asked.resample, asked.resampleGiven); });
      break;
    case MEPS_READ_THUMBNAIL:
    case MEPS_READ_FITTED_THUMBNAIL:
      break;
  }
  return asked;
}

// Row bytes and their product with the height in 64 bits: a header's
// numbers can reach past what the address space holds.
void SetSize(meps_read_image& image, PixelKind stored) {
  // Bits are rounded up to whole bytes: ten pixels of one 1-bit channel give (10 + 7) / 8 = 2
  // bytes, five of three 8-bit channels give (120 + 7) / 8 = 15.
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(image.width)} * Channels(stored) *
                                 static_cast<uint64_t>(SampleBits(stored)) +
                             7) /
                            8;
  const auto height = static_cast<uint64_t>(image.height);
  // Divides instead of multiplying, so the test itself cannot overflow. Once it has passed, both
  // the row bytes and the total fit in size_t, and the casts below lose nothing.
  if (rowBytes > std::numeric_limits<std::size_t>::max() / height) {
    throw ApiFailure{MEPS_READ_ERR_REQUEST, "the picture is too large to hold in memory", 0};
  }
  image.kind = ApiKind(stored);
  image.row_bytes = static_cast<std::size_t>(rowBytes);
  image.size = static_cast<std::size_t>(rowBytes * height);
}

// A preview's size is known only from the picture itself, so even planning one makes it. The
// decode that follows takes it from the context.
Planned PlanThumbnail(meps_read_ctx& ctx, const meps_read_request& request) {
  const Picture& thumbnail = PreviewPictureOf(ctx, request);
  Planned planned;
  planned.output = OutputFor(thumbnail.kind, request);
  planned.image.width = thumbnail.width;
  planned.image.height = thumbnail.height;
  planned.image.x_resolution = thumbnail.xResolution;
  planned.image.y_resolution = thumbnail.yResolution;
  SetSize(planned.image, planned.output.stored);
  return planned;
}

// Whether a plan checks the header's claim against the file: a decode
// always does, meps_read_plan unless asked not to.
enum class Claim { Checked, AsAsked };

Planned PlanRequest(meps_read_ctx& ctx, const meps_read_request* request, Claim claim) {
  if (request == nullptr) Refuse("no request given");
  RequireKnown(request->region, MEPS_READ_FITTED_THUMBNAIL, "region");
  RequireKnown(request->format, MEPS_READ_RGBA8, "output format");
  if (IsPreviewRegion(request->region)) return PlanThumbnail(ctx, *request);
  const PictureRequest asked = PictureRequestOf(*request);
  Planned planned;
  planned.header = HeaderOf(ctx);
  const Header& header = planned.header;
  // In the order meps convert refuses a picture: the header's numbers, the
  // region, the depth, then a claim the file cannot hold.
  Run(MEPS_READ_ERR_FORMAT, [&] { CheckPictureHeader(header); });
  planned.plan = Run(MEPS_READ_ERR_REQUEST, [&] { return PlanImport(asked, header); });
  RequirePictureHeader(header);
  // MEPS_READ_UNCHECKED_CLAIM has an effect only with Claim::AsAsked, as meps_read_plan passes.
  // The decoding calls pass Claim::Checked, so there the flag changes nothing.
  if (claim == Claim::Checked || (request->flags & MEPS_READ_UNCHECKED_CLAIM) == 0) {
    Run(MEPS_READ_ERR_DATA, [&] {
      CheckClaimFitsFile(header, ctx.input->Size(), (request->flags & MEPS_READ_PARTIAL) != 0);
    });
  }
  planned.output = OutputFor(DeliveredKind(header), *request);
  const Plan& plan = planned.plan;
  // The size the caller gets. For a decimated picture it is smaller than plan.width by
  // plan.height, which remains the size the filter delivers.
  const Size size = plan.decimateTo.value_or(Size{plan.width, plan.height});
  const Resolution resolution = PlannedResolution(plan, header, size);
  planned.image.width = size.width;
  planned.image.height = size.height;
  planned.image.x_resolution = resolution.x;
  planned.image.y_resolution = resolution.y;
  SetSize(planned.image, planned.output.stored);
  return planned;
}

// Must pass before anything is written through Target. It checks the buffer against the stored
// layout, so the caller's format decides how much room is needed.
void RequireRoom(const meps_read_image& image, const void* pixels, std::size_t stride,
                 std::size_t bufferSize) {
  if (pixels == nullptr) Refuse("no buffer given");
  if (stride < image.row_bytes) {
    Refuse("a stride of " + std::to_string(stride) + " bytes is less than a row's " +
           std::to_string(image.row_bytes));
  }
  const auto gaps = static_cast<std::size_t>(image.height - 1);
  // Makes sure that the sum below cannot wrap; a wrapped total would let a small buffer through.
  // With a single row there are no gaps, and the test on gaps also avoids a division by zero.
  if (gaps > 0 && stride > (std::numeric_limits<std::size_t>::max() - image.row_bytes) / gaps) {
    Refuse("a stride of " + std::to_string(stride) + " bytes reaches past the address space");
  }
  // The last row needs no padding after it. Three rows of 300 bytes at a stride of 320 take 320 *
  // 2 + 300 = 940 bytes, not 960.
  const std::size_t needed = stride * gaps + image.row_bytes;
  if (bufferSize < needed) {
    Refuse("a buffer of " + std::to_string(bufferSize) + " bytes is less than the " +
           std::to_string(needed) + " the picture takes");
  }
}

// Plans, checks the buffer, and only then imports, so a refused request leaves the caller's pixels
// untouched.
void DecodeInto(meps_read_ctx& ctx, const meps_read_request* request, void* pixels,
                std::size_t stride, std::size_t bufferSize) {
  // Cleared first, so that a call refused while planning does not still show the result of an
  // earlier decode.
  ctx.keptPartial = false;
  const Planned planned = PlanRequest(ctx, request, Claim::Checked);
  RequireRoom(planned.image, pixels, stride, bufferSize);
  const Target target{static_cast<uint8_t*>(pixels), stride};
  AskForHugePages(target.pixels, bufferSize);
  // Zero threads asks for as many as there are cores available.
  const unsigned threads = request->threads > 0 ? request->threads : AvailableCores();
  if (IsPreviewRegion(request->region)) {
    // PlanRequest has already made this picture, so the call finds it in the context.
    return WritePicture(PreviewPictureOf(ctx, *request), planned.output, target, threads);
  }
  PercentWatch watch(request->progress, request->progress_data);
  const Decode decode{ctx, planned, (request->flags & MEPS_READ_PARTIAL) != 0, threads, watch};
  const std::unique_ptr<FilterSession> session = SessionToImport(ctx);
  const std::optional<std::string> damage =
      planned.plan.decimateTo ? ImportDecimated(decode, target, *session)
                              : ImportInto(decode, planned.output, target,
                                           {planned.image.width, planned.image.height}, *session);
  if (!damage) return;
  // Set just before the throw: the call fails, yet the buffer holds a usable partial picture.
  // HandHeldRows and meps_read_kept_partial tell this failure from the others by it.
  ctx.keptPartial = true;
  throw ApiFailure{MEPS_READ_ERR_DATA, *damage, 0};
}

// Whether the rows can go to the caller as the filter delivers them.
bool StreamsRows(const meps_read_request& request, const Planned& planned) {
  return (request.region == MEPS_READ_WHOLE || request.region == MEPS_READ_RESAMPLE) &&
         !planned.plan.decimateTo && (request.flags & MEPS_READ_PARTIAL) == 0;
}

// Hands each row of an import to the caller's function as it arrives, in
// the kind the caller asked for.
class StreamedRows final : public RowSink {
 public:
  StreamedRows(const Planned& planned, meps_read_row_fn rowFn, void* data, PercentWatch& watch)
      : m_output(planned.output),
        m_placer(planned.header),
        m_arrivals(planned.header.bitsPerPixel, planned.image.width, planned.image.height),
        m_delivered(RowBytes(m_output.delivered, planned.image.width)),
        m_stored(planned.image.row_bytes),
        m_rowFn(rowFn),
        m_data(data),
        m_watch(watch) {}

  // y gives the row's place in the picture and may not count up from 0, so the caller must go by
  // it. The bytes are good only during the call, as the next row reuses the buffers.
  void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) override {
    m_watch.Tell();
    const int32_t y = m_arrivals.Arrive(index, bytes, pixels);
    const int32_t width = m_arrivals.Width();
    m_placer.Place(bytes, width, m_delivered.data());
    const uint8_t* row = Stored(width);
    if (m_rowFn(m_data, y, row, m_stored.size()) != 0) throw Cancelled{};
  }

  void RequireAll() const { m_arrivals.RequireAll(); }

 private:
  const uint8_t* Stored(int32_t width) {
    // With equal kinds the delivered bytes are handed over without a copy. m_stored then serves
    // only for its size, which Row passes on as the row's length.
    if (m_output.delivered == m_output.stored) return m_delivered.data();
    const bool rgba = m_output.stored == PixelKind::Rgba;
    // Converted one row at a time on the calling thread; the bands of RowWriter would delay rows
    // that should go out as they arrive.
    if (m_output.transform != nullptr) {
      m_output.transform->Convert(m_delivered.data(), m_stored.data(),
                                  static_cast<std::size_t>(width));
    } else if (m_output.delivered == PixelKind::Rgb && rgba) {
      std::copy_n(m_delivered.data(), m_delivered.size(), m_stored.data());
    } else {
      ConvertRow(m_output.delivered, m_delivered.data(), width,
                 rgba ? PixelKind::Rgb : m_output.stored, m_stored.data());
    }
    if (rgba && m_output.delivered != PixelKind::Rgba) SpreadToRgba(m_stored.data(), width);
    return m_stored.data();
  }

  Output m_output;
  RowPlacer m_placer;
  RowArrivals m_arrivals;
  std::vector<uint8_t> m_delivered;
  std::vector<uint8_t> m_stored;
  meps_read_row_fn m_rowFn;
  void* m_data;
  PercentWatch& m_watch;
};

// Rows leave for the caller as they arrive, so a failure or a cancel can come after some have been
// handed over, and they cannot be taken back.
void StreamRows(meps_read_ctx& ctx, const meps_read_request& request, const Planned& planned,
                meps_read_row_fn rowFn, void* data) {
  PercentWatch watch(request.progress, request.progress_data);
  StreamedRows rows(planned, rowFn, data, watch);
  const std::unique_ptr<FilterSession> session = SessionToImport(ctx);
  const ImportOutcome outcome = Run(MEPS_READ_ERR_DATA, [&] {
    return ImportPlannedRows(
        *ctx.filter, *session, planned.header, planned.plan, *ctx.input,
        [&]() -> RowSink& { return rows; }, watch);
  });
  if (!outcome.ok) {
    throw ApiFailure{MEPS_READ_ERR_DATA,
                     Run(MEPS_READ_ERR_DATA,
                         [&] {
                           return DataFailure(*ctx.filter, outcome, planned.plan, planned.header,
                                              *ctx.input);
                         }),
                     0};
  }
  // An import that succeeds with rows missing still fails here, before the callback is told 100 %.
  Run(MEPS_READ_ERR_DATA, [&] { rows.RequireAll(); });
  watch.Finish();
}

// Decoded whole, then handed on top down; a picture kept under
// MEPS_READ_PARTIAL is handed on before its failure is given.
void HandHeldRows(meps_read_ctx& ctx, const meps_read_request& request, const Planned& planned,
                  meps_read_row_fn rowFn, void* data) {
  const meps_read_image& image = planned.image;
  std::vector<uint8_t> pixels(image.size);
  std::optional<ApiFailure> kept;
  try {
    // The rows stand without gaps, so image.size is exactly what RequireRoom works out: row_bytes
    // times height - 1, plus one more row.
    DecodeInto(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  } catch (ApiFailure& failure) {
    // Any other failure leaves nothing worth showing, so it goes on at once and the row function
    // is never called.
    if (!ctx.keptPartial) throw;
    kept = std::move(failure);
  }
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * image.row_bytes;
    if (rowFn(data, y, row, image.row_bytes) != 0) throw Cancelled{};
  }
  if (kept) throw *kept;
}

// Plans here to choose between streaming and holding the picture. When it is held, DecodeInto
// plans the same request once more for itself.
void DecodeRows(meps_read_ctx& ctx, const meps_read_request* request, meps_read_row_fn rowFn,
                void* data) {
  ctx.keptPartial = false;
  if (rowFn == nullptr) Refuse("no row function given");
  const Planned planned = PlanRequest(ctx, request, Claim::Checked);
  if (StreamsRows(*request, planned)) return StreamRows(ctx, *request, planned, rowFn, data);
  HandHeldRows(ctx, *request, planned, rowFn, data);
}

}  // namespace

}  // namespace meps

extern "C" {

// The cleared fields are working defaults: no flags, no callback, the default CMYK settings, and
// zero threads for all available cores. A null request is ignored.
void meps_read_request_init(meps_read_request* request) {
  if (request == nullptr) return;
  *request = {};
  request->region = MEPS_READ_WHOLE;
  request->format = MEPS_READ_NATIVE;
}

// Tells size, kind and resolution without decoding the main picture. image is assigned only after
// planning succeeds, so a failed call leaves it as it was.
int meps_read_plan(meps_read_ctx* ctx, const meps_read_request* request, meps_read_image* image) {
  return meps::Call(ctx, [&] {
    if (image == nullptr) meps::Refuse("no image given to fill in");
    *image = meps::PlanRequest(*ctx, request, meps::Claim::AsAsked).image;
  });
}

// With MEPS_READ_PARTIAL a damaged picture is reported as a failure although the buffer was
// filled; meps_read_kept_partial then returns 1.
int meps_read_decode(meps_read_ctx* ctx, const meps_read_request* request, void* pixels,
                     size_t stride, size_t buffer_size) {
  return meps::Call(ctx, [&] { meps::DecodeInto(*ctx, request, pixels, stride, buffer_size); });
}

int meps_read_decode_rows(meps_read_ctx* ctx, const meps_read_request* request,
                          meps_read_row_fn row_fn, void* data) {
  return meps::Call(ctx, [&] { meps::DecodeRows(*ctx, request, row_fn, data); });
}

// Speaks of the latest decode, since each decoding call clears the mark at its start. A null
// context gives 0.
int meps_read_kept_partial(const meps_read_ctx* ctx) {
  return ctx != nullptr && ctx->keptPartial ? 1 : 0;
}

}  // extern "C"
