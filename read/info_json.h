// What meps info tells of a file, as JSON: the header the filter reports,
// the previews of the DOS EPS header and, when read, the extras.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"

namespace meps {

// Dots per inch of a resolution in the record's pixels per kilometre.
double Dpi(int32_t pixelsPerKilometre);

// The header's kind of picture in words, or "not written by this tool".
std::string KindOf(const Header& header);

// The object of one line of meps info --json; with extras, also
// duotoneBytes and clippingPath (null where the file has none).
// The name "file" gives is name.
nlohmann::ordered_json InfoJson(const EpsInput& input, const std::string& name,
                                const Header& header, const std::optional<Extras>& extras);

inline nlohmann::ordered_json InfoJson(const EpsInput& input, const Header& header,
                                       const std::optional<Extras>& extras) {
  return InfoJson(input, input.DisplayName(), header, extras);
}

// Bytes that are no UTF-8 become U+FFFD; indent -1 gives one line.
std::string JsonText(const nlohmann::ordered_json& json, int indent);

}  // namespace meps
