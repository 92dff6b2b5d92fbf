// The line both extras begin with: a keyword and a count after it.
#pragma once

#include <cstdint>
#include <string_view>

#include "stream/eps_stream.h"

// Searches from the cursor for keyword and reads the count on its line with
// format; a line without one counts 0. Without the keyword the stream is
// rewound to the PostScript start and the result is 0 as well.
int32_t ReadKeywordCount(CMEPSStream& stream, std::string_view keyword, std::string_view format);
