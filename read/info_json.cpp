/*
 * Builds the JSON object for a file from its header, its previews and, when given, its extras, and
 * turns such an object into text. InfoJson adds the keys in the order they are to be printed,
 * which ordered_json keeps. A name that is no UTF-8 stays in the object as it is and is dealt with
 * when JsonText writes it out, so a plain dump() of the object can throw.
 */
#include "read/info_json.h"

#include <cmath>
#include <utility>

#include "read/page_placement.h"
#include "read/picture_import.h"
#include "support/errors.h"

namespace meps {

namespace {

// To a thousandth, as a number worth reading.
double RoundedDpi(int32_t pixelsPerKilometre) {
  return std::round(Dpi(pixelsPerKilometre) * 1000.0) / 1000.0;
}

nlohmann::ordered_json PreviewJson(const EpsInput& input, const Preview& preview) {
  nlohmann::ordered_json json = {{"kind", PreviewName(preview.kind)}};
  if (preview.kind == PreviewNone) return json;
  json["offset"] = preview.start;
  json["length"] = preview.length;
  json["pastEnd"] = input.PastTheEnd(preview);
  return json;
}

// With its default strict handling, nlohmann's dump() throws type_error on text that is no UTF-8,
// so a trial dump serves as the test.
bool IsUtf8(const std::string& text) {
  try {
    static_cast<void>(nlohmann::json(text).dump());
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    // The cast matters where char is signed: byte E9 would be negative and index before the table.
    // As uint8_t it gives 14 and 9, so "e9".
    hex += kDigits[static_cast<uint8_t>(byte) >> 4];
    hex += kDigits[static_cast<uint8_t>(byte) & 15];
  }
  return hex;
}

}  // namespace

double Dpi(int32_t pixelsPerKilometre) {
  // An inch is 0.0254 m: 11811024 pixels per kilometre give 300.0000096, which RoundedDpi makes
  // 300.
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

std::string KindOf(const Header& header) {
  try {
    return std::string(KindName(DeliveredKind(header)));
  } catch (const Failure&) {
    return "not written by this tool";
  }
}

nlohmann::ordered_json InfoJson(const EpsInput& input, const std::string& name,
                                const Header& header, const std::optional<Extras>& extras) {
  nlohmann::ordered_json previews = nlohmann::ordered_json::array();
  for (const Preview& preview : input.Previews()) previews.push_back(PreviewJson(input, preview));
  nlohmann::ordered_json json = {{"file", name}};
  // A name that is no UTF-8 shows with U+FFFD in "file", so it is given
  // byte for byte as well.
  if (!IsUtf8(name)) json["fileBytes"] = Hex(name);
  json.update(nlohmann::ordered_json{
      {"width", header.width},
      {"height", header.height},
      {"bitsPerPixel", header.bitsPerPixel},
      {"kind", KindOf(header)},
      {"xResolution", header.xResolution},
      {"yResolution", header.yResolution},
      {"xDpi", RoundedDpi(header.xResolution)},
      {"yDpi", RoundedDpi(header.yResolution)},
      {"paletteSize", header.paletteSize},
      // The one thumbnails come from, and all of them.
      {"preview", PreviewJson(input, input.GetPreview())},
      {"previews", std::move(previews)},
  });
  if (extras) {
    // A default-constructed ordered_json is null; the size is wrapped in one so that both branches
    // have the same type.
    json["duotoneBytes"] = extras->duotone ? nlohmann::ordered_json(extras->duotone->size())
                                           : nlohmann::ordered_json();
    json["clippingPath"] =
        extras->path ? ClippingPathJson(*extras->path, PixelMapping(ReadPagePlacement(input),
                                                                    header.width, header.height))
                     : nlohmann::ordered_json();
  }
  return json;
}

std::string JsonText(const nlohmann::ordered_json& json, int indent) {
  return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace meps
