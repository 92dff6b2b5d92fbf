// Readers for the words of the tool's options: the plain readers without
// exceptions, for callers that word their own errors, and the options'
// parsers, which throw UsageError in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/fltclipdata.h"
#include "picture/picture.h"

namespace meps {

// All of text as one whole number that fits 32 bits, or nothing.
std::optional<int32_t> ReadWholeNumber(std::string_view text);

// The first whole number in text, a run of digits with its sign, that is
// too large for 32 bits: what a reader's nothing may mean.
std::optional<std::string_view> NumberOutOfRange(std::string_view text);

// "WxH" (or "WXH"), two whole numbers, or nothing.
std::optional<Size> ReadWxH(std::string_view text);

// --crop "L,T,R,B", four integers. Throws UsageError.
RECT ParseCrop(std::string_view text);

// --resample "WxH", at least 2 x 2: to the filter a target one pixel wide
// or high is an empty rectangle, which means no resampling. Throws
// UsageError.
Size ParseSize(std::string_view text);

// What --resize WxH or --scale F asks for.
struct ResizeTarget {
  std::string option;        // as given, for messages: "--scale 0.5"
  std::optional<Size> size;  // --resize
  double factor = 1;         // --scale, used when there is no size

  // The size a width x height picture becomes: for a factor,
  // round(width * factor) x round(height * factor), at least 1 x 1. Throws
  // UsageError past kMaxResizedSide or kMaxResizedPixels.
  Size For(int32_t width, int32_t height) const;
};

// --resize "WxH", each side 1 to kMaxResizedSide, at most kMaxResizedPixels
// in all. Throws UsageError.
ResizeTarget ParseResize(std::string_view text);

// --scale F, a factor above 0 and at most kMaxResizedSide, such as 0.5 or
// 2. Throws UsageError.
ResizeTarget ParseScale(std::string_view text);

inline constexpr std::size_t kLeastMemoryLimit = std::size_t{1} << 20;

// --memory SIZE: a whole number of bytes, or of K, M, G or T (powers of
// 1024, either letter case, an optional B after), at least
// kLeastMemoryLimit, 1M. Throws UsageError.
std::size_t ParseMemorySize(std::string_view text);

}  // namespace meps
