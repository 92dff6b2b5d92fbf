#include "tool/arguments.h"

#include <charconv>

namespace meps {

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::string_view> NumberOutOfRange(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = text.find_first_of("-0123456789", at);
    if (start == std::string_view::npos) break;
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

}  // namespace meps
