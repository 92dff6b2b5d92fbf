// Numbers and words from a line, as the C library's sscanf reads them in
// the "C" locale, for the directives the file format uses: white space,
// %d, %f, %s and %c, each optionally suppressed with *. Independent of the
// process's locale: the host's may use a decimal comma.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

// %d stores an int32_t, %f a float, %s a view of the word in the text, %c
// a char.
using ScanTarget = std::variant<int32_t*, float*, std::string_view*, char*>;

// The number of targets assigned. Targets not assigned keep their values.
// Numbers beyond the 32-bit range saturate (the C library leaves them
// undefined).
int32_t ScanText(std::string_view text, std::string_view format,
                 std::initializer_list<ScanTarget> targets);
