#include "read/fitted_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "picture/resize.h"
#include "read/header_checks.h"
#include "read/interchange_preview.h"
#include "read/picture_import.h"
#include "read/sub_byte_rows.h"
#include "support/errors.h"

namespace meps {

namespace {

// The size within side x side with the aspect ratio kept, each side at
// least 1; a picture that fits already keeps its size.
Size FittedSize(int32_t width, int32_t height, int32_t side) {
  if (width <= side && height <= side) return {width, height};
  const double scale = static_cast<double>(side) / std::max(width, height);
  const auto fit = [&](int32_t pixels) {
    return std::clamp(static_cast<int32_t>(std::lround(pixels * scale)), 1, side);
  };
  return {fit(width), fit(height)};
}

// How many colours a picture can show, and whether any of them is not
// grey.
struct Tones {
  uint64_t colours = 0;
  bool chromatic = false;
};

// A header the filter read: the pixel data's, or a DOS EPS preview's as
// the host library's filter reads it. CMYK counts as the RGB it is shown
// as.
Tones TonesOf(const Header& header) {
  const int32_t bits = header.bitsPerPixel;
  if (bits >= 24) return {uint64_t{1} << 24, true};
  const uint64_t levels = uint64_t{1} << std::clamp(bits, 1, 16);
  if (header.paletteSize > 0 && bits <= 8) {
    return {std::min<uint64_t>(header.paletteSize, levels), !IsGreyPalette(header.palette)};
  }
  return {levels, false};
}

// None when the pixel data's header does not read: then any preview does.
std::optional<Tones> PixelDataTones(const FilterLibrary& filter, const EpsInput& input) {
  try {
    FilterSession session(filter, input);
    return TonesOf(session.ReadHeader());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool ShowsFewerTones(const Tones& preview, const std::optional<Tones>& pixelData) {
  return pixelData &&
         (preview.colours < pixelData->colours || (pixelData->chromatic && !preview.chromatic));
}

struct TonedPreview {
  Picture picture;
  Tones tones;  // of the preview as its file holds it
};

// The DOS EPS preview through the host library's filters; none when there
// is none or it does not decode.
std::optional<TonedPreview> FromDosPreview(const FilterLibrary& filter, const EpsInput& input) {
  if (input.GetPreview().kind == PreviewNone) return std::nullopt;
  try {
    FilterSession session(filter, input);
    const Header header = session.ReadHeader(flagThumbnail);
    if (!session.Import(flagThumbnail, {}, nullptr, nullptr).ok) return std::nullopt;
    return TonedPreview{TakeThumbnail(session.TakeImportResult()), TonesOf(header)};
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::optional<TonedPreview> FromInterchangePreview(const EpsInput& input) {
  std::optional<InterchangePreview> preview = ReadInterchangePreview(input);
  if (!preview) return std::nullopt;
  return TonedPreview{std::move(preview->picture), {uint64_t{1} << preview->depth, false}};
}

std::string DescribeFailedImport(const ImportOutcome& outcome, const EpsInput& input) {
  if (outcome.errorCode == errorNotMosaicWerk) {
    return WithCode("the pixel data cannot be found", outcome.errorCode);
  }
  if (outcome.errorCode != 0) return DescribeHeaderError(outcome.errorCode, input);
  return "the pixel data ends early" + DataEndHint(input);
}

// The picture decimated by the filter to twice the target size, which the
// area average then takes down to the target: all but a few rows are
// dropped while they are read, and the average hides the decimation's
// jagged edges. Depths the filter cannot resample by whole pixels (1 bit,
// whose resampler samples fill bits) are read whole.
Picture FromPixelData(const FilterLibrary& filter, const EpsInput& input, int32_t side) {
  FilterSession session(filter, input);
  const Header header = session.ReadHeader();
  CheckPictureHeader(header);
  CheckClaimFitsFile(header, input.Size(), false);
  const Size target = FittedSize(header.width, header.height, side);
  const Size reduced{std::min(header.width, 2 * target.width),
                     std::min(header.height, 2 * target.height)};
  const bool resample = ResamplesWholePixels(header.bitsPerPixel) && reduced.width >= 2 &&
                        reduced.height >= 2 &&
                        (reduced.width < header.width || reduced.height < header.height);
  const Size read = resample ? reduced : Size{header.width, header.height};
  PictureAssembler rows(header, read.width, read.height);
  const RECT rect = resample ? RECT{0, 0, read.width - 1, read.height - 1} : RECT{};
  const ImportOutcome outcome = session.Import(resample ? flagResample : 0, rect, &rows, nullptr);
  if (!outcome.ok) throw Failure(DescribeFailedImport(outcome, input));
  return rows.Take();
}

// The pixel data reduced, or where it fails the poorer preview, if any.
Picture FromPixelDataOr(std::optional<TonedPreview> preview, const FilterLibrary& filter,
                        const EpsInput& input, int32_t side) {
  try {
    return FromPixelData(filter, input, side);
  } catch (const Failure&) {
    if (!preview) throw;
    return std::move(preview->picture);
  }
}

}  // namespace

Picture FittedThumbnail(const FilterLibrary& filter, const EpsInput& input, int32_t side) {
  std::optional<TonedPreview> preview = FromDosPreview(filter, input);
  if (!preview) preview = FromInterchangePreview(input);
  const bool faithful = preview && !ShowsFewerTones(preview->tones, PixelDataTones(filter, input));
  Picture picture = faithful ? std::move(preview->picture)
                             : FromPixelDataOr(std::move(preview), filter, input, side);
  const Size size = FittedSize(picture.width, picture.height, side);
  if (size.width == picture.width && size.height == picture.height) return picture;
  return Resized(picture, size.width, size.height);
}

}  // namespace meps
