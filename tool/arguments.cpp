/*
 * Turns the text of command line options into checked values and refuses bad text with a
 * UsageError that quotes the option. ReadWholeNumber, NumberOutOfRange and ReadWxH return nothing
 * instead of throwing, and the crop, resample and resize parsers build on them and word the
 * refusal. Crop and resample ask NumberOutOfRange only after a read has failed, to tell an
 * oversized number from malformed text. What a scale factor makes of a picture cannot be checked
 * until the picture's size is known, so ResizeTarget::For does that later.
 */
#include "tool/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "picture/resize.h"
#include "support/errors.h"

namespace meps {

namespace {

// When a number of text is too large for 32 bits, says so.
void RefuseNumberOutOfRange(std::string_view option, std::string_view text) {
  // Returns quietly when no number is too large, so callers follow it with their general message
  // about the expected form.
  if (const std::optional<std::string_view> number = NumberOutOfRange(text)) {
    throw UsageError(std::string(option) + " " + std::string(text) + ": " + std::string(*number) +
                     " is out of range (" + std::to_string(INT32_MIN) + " to " +
                     std::to_string(INT32_MAX) + ")");
  }
}

std::optional<unsigned> UnitShift(std::string_view unit) {
  // A trailing B is dropped only after another character, so KB reads as K while a lone B is
  // refused. No unit at all means bytes, a shift of 0.
  if (unit.size() == 2 && (unit[1] == 'B' || unit[1] == 'b')) unit.remove_suffix(1);
  if (unit.empty()) return 0;
  if (unit.size() != 1) return std::nullopt;
  switch (unit[0]) {
    case 'k':
    case 'K':
      return 10;
    case 'm':
    case 'M':
      return 20;
    case 'g':
    case 'G':
      return 30;
    case 't':
    case 'T':
      return 40;
    default:
      break;
  }
  return std::nullopt;
}

// what names the request in the message.
void CheckResizedSize(const std::string& what, int64_t width, int64_t height) {
  // The sides are held to their limit before they are multiplied, which bounds the product below.
  if (width > kMaxResizedSide || height > kMaxResizedSide) {
    throw UsageError(what + ": a side may have at most " + std::to_string(kMaxResizedSide) +
                     " pixels");
  }
  if (width * height > kMaxResizedPixels) {
    throw UsageError(what + ": " + std::to_string(width * height) + " pixels, more than the " +
                     std::to_string(kMaxResizedPixels) + " allowed (1 GiB at four bytes a pixel)");
  }
}

int64_t ScaledSide(int32_t side, double factor) {
  // llround rounds halves away from zero: a side of 5 at 0.5 gives 3. A side of 3 at 0.1 would
  // round to 0, which the lower bound lifts to 1.
  return std::max<int64_t>(1, std::llround(side * factor));
}

}  // namespace

std::size_t ParseMemorySize(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  const std::optional<unsigned> shift =
      error == std::errc() ? UnitShift(std::string_view(stop, end)) : std::nullopt;
  const std::string option = "--memory " + std::string(text);
  if (!shift) throw UsageError(option + ": give a size such as 512M or 2G");
  // Tested before the shift so that no bits are lost: with T, a shift of 40, the most allowed is 2
  // to the power 23, which makes 2 to the power 63 bytes.
  if (value > (uint64_t{1} << (63 - *shift))) throw UsageError(option + ": too large");
  const uint64_t bytes = value << *shift;
  if (bytes < kLeastMemoryLimit) throw UsageError(option + ": at least 1M");
  return static_cast<std::size_t>(bytes);
}

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the stop check refuses 12x. It takes
  // a minus sign, but no plus sign and no leading space.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::string_view> NumberOutOfRange(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = text.find_first_of("-0123456789", at);
    if (start == std::string_view::npos) break;
    // When digits run to the end, the search gives npos and substr cuts the length to what is
    // left. A lone minus sign is an invalid argument, not an out of range one, so the scan moves
    // on past it.
    const std::string_view number =
        text.substr(start, text.find_first_not_of("0123456789", start + 1) - start);
    int32_t value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
        std::errc::result_out_of_range) {
      return number;
    }
    at = start + number.size();
  }
  return std::nullopt;
}

std::optional<Size> ReadWxH(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> width = ReadWholeNumber(text.substr(0, x));
  const std::optional<int32_t> height = ReadWholeNumber(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

RECT ParseCrop(std::string_view text) {
  int32_t edges[4] = {};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 4; ++i) {
    // The last edge takes all that remains, so a fifth number leaves a comma in it and is refused.
    const std::size_t comma = i < 3 ? rest.find(',') : rest.size();
    const std::optional<int32_t> edge = ReadWholeNumber(rest.substr(0, comma));
    if (!edge || comma == std::string_view::npos) {
      RefuseNumberOutOfRange("--crop", text);
      throw UsageError("--crop " + std::string(text) + ": expected L,T,R,B, four whole numbers");
    }
    edges[i] = *edge;
    rest = rest.substr(std::min(rest.size(), comma + 1));
  }
  return {edges[0], edges[1], edges[2], edges[3]};
}

Size ParseSize(std::string_view text) {
  const std::optional<Size> size = ReadWxH(text);
  if (!size) {
    RefuseNumberOutOfRange("--resample", text);
    throw UsageError("--resample " + std::string(text) + ": expected WxH, such as 640x480");
  }
  if (size->width < 2 || size->height < 2) {
    throw UsageError("--resample " + std::string(text) +
                     ": the size must be at least 2 x 2 pixels (the filter takes a target one "
                     "pixel wide or high as no resampling)");
  }
  return *size;
}

Size ResizeTarget::For(int32_t width, int32_t height) const {
  // A size from --resize has passed its checks in ParseResize; only a factor depends on the
  // picture.
  if (size) return *size;
  const int64_t w = ScaledSide(width, factor);
  const int64_t h = ScaledSide(height, factor);
  CheckResizedSize(option + " makes the " + std::to_string(width) + " x " + std::to_string(height) +
                       " picture " + std::to_string(w) + " x " + std::to_string(h),
                   w, h);
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

ResizeTarget ParseResize(std::string_view text) {
  const std::string option = "--resize " + std::string(text);
  const std::optional<Size> size = ReadWxH(text);
  if (!size) throw UsageError(option + ": expected WxH, such as 640x480");
  if (size->width < 1 || size->height < 1) {
    throw UsageError(option + ": the size must be at least 1 x 1 pixels");
  }
  CheckResizedSize(option, size->width, size->height);
  return {option, size, 1};
}

ResizeTarget ParseScale(std::string_view text) {
  const std::string option = "--scale " + std::string(text);
  double factor = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, factor);
  // from_chars also reads inf and nan. A nan must be caught here, as it would pass both
  // comparisons below.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(factor)) {
    throw UsageError(option + ": expected a factor, such as 0.5 or 2");
  }
  if (factor <= 0 || factor > kMaxResizedSide) {
    throw UsageError(option + ": the factor must be above 0 and at most " +
                     std::to_string(kMaxResizedSide));
  }
  return {option, std::nullopt, factor};
}

}  // namespace meps
