// UTF-16 and UTF-8, for handing the host's wide path names to POSIX calls
// and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Null when text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Null when text is not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Length of a zero-terminated UTF-16 string.
std::size_t Utf16Length(const char16_t* text);
