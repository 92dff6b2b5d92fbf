// Readers for the words of the tool's options, without exceptions: the
// callers word their own errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tool/picture.h"

namespace meps {

// All of text as one whole number that fits 32 bits, or nothing.
std::optional<int32_t> ReadWholeNumber(std::string_view text);

// The first whole number in text, a run of digits with its sign, that is
// too large for 32 bits: what a reader's nothing may mean.
std::optional<std::string_view> NumberOutOfRange(std::string_view text);

// "WxH" (or "WXH"), two whole numbers, or nothing.
std::optional<Size> ReadWxH(std::string_view text);

}  // namespace meps
