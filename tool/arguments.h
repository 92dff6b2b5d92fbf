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

// "WxH" (or "WXH"), two whole numbers, or nothing.
std::optional<Size> ReadWxH(std::string_view text);

}  // namespace meps
