// Text from a file or a file name, made safe to show on a terminal: a file
// must not set the window's title or clear the screen through a message.
#pragma once

#include <string>
#include <string_view>

namespace meps {

// text with its control bytes (below 0x20, 0x7F and the C1 controls
// U+0080 to U+009F) and the bytes that are no UTF-8 written as escapes:
// \a \b \t \n \v \f \r \e, else \xNN. Everything else, backslashes too,
// is kept as it is.
std::string Printable(std::string_view text);

}  // namespace meps
