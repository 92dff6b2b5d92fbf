// Readers for the words of the tool's options: the plain readers without
// exceptions, for callers that word their own errors, and the options'
// parsers, which throw UsageError in words.
#pragma once

#include <cstdint>
#include <optional>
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

// --memory SIZE: a whole number of bytes, or of K, M, G or T (powers of
// 1024, either letter case, an optional B after), at least 1M. Throws
// UsageError.
std::size_t ParseMemorySize(std::string_view text);

}  // namespace meps
