// meps info: what the filter reports of each file's header, its previews
// and, on request, its extras; as text or JSON Lines.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/eps_input.h"
#include "tool/errors.h"
#include "tool/extras_block.h"
#include "tool/filter_host.h"
#include "tool/header_checks.h"
#include "tool/page_placement.h"
#include "tool/picture_import.h"
#include "tool/reporting.h"

namespace meps {

namespace {

double Dpi(int32_t pixelsPerKilometre) {
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

// To a thousandth, as a number worth reading.
double RoundedDpi(int32_t pixelsPerKilometre) {
  return std::round(Dpi(pixelsPerKilometre) * 1000.0) / 1000.0;
}

void PrintPathPoints(const ClippingPath& path, const PixelMapping& pixels) {
  for (const PathPoint& point : path.points) {
    std::printf("    %-7s %8d %8d   %8.3f %8.3f   flags %d %d %d\n",
                std::string(TypeName(point.type)).c_str(), point.x, point.y, PixelX(point, pixels),
                PixelY(point, pixels), point.nodeFlag, point.closeFlag, point.caseFlag);
  }
}

std::string KindOf(const Header& header) {
  try {
    return std::string(KindName(DeliveredKind(header)));
  } catch (const Failure&) {
    return "not written by this tool";
  }
}

// What a preview line adds in parentheses: which preview thumbnails come
// from when there is a choice, and whether its bytes are all there.
std::string PreviewNotes(const EpsInput& input, const Preview& preview) {
  std::vector<std::string> notes;
  if (input.Previews().size() > 1 && preview.kind == input.GetPreview().kind) {
    notes.emplace_back("thumbnails use this one");
  }
  if (input.PastTheEnd(preview)) notes.emplace_back("past the end of the file");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? " (" : "; ") + note;
  return text.empty() ? text : text + ")";
}

nlohmann::ordered_json PreviewJson(const EpsInput& input, const Preview& preview) {
  nlohmann::ordered_json json = {{"kind", PreviewName(preview.kind)}};
  if (preview.kind == PreviewNone) return json;
  json["offset"] = preview.start;
  json["length"] = preview.length;
  json["pastEnd"] = input.PastTheEnd(preview);
  return json;
}

void PrintInfo(const EpsInput& input, const Header& header, const std::optional<Extras>& extras) {
  std::printf("%s\n", input.DisplayName().c_str());
  std::printf("  size         %d x %d pixels\n", header.width, header.height);
  std::printf("  depth        %d bit%s per pixel (%s)\n", header.bitsPerPixel,
              header.bitsPerPixel == 1 ? "" : "s", KindOf(header).c_str());
  std::printf("  resolution   %d x %d pixels per km (%.2f x %.2f dpi)\n", header.xResolution,
              header.yResolution, Dpi(header.xResolution), Dpi(header.yResolution));
  std::printf("  palette      %u entries\n", header.paletteSize);
  if (input.Previews().empty()) std::printf("  preview      none\n");
  for (const Preview& preview : input.Previews()) {
    std::printf("  preview      %s, %u bytes at offset %u%s\n",
                std::string(PreviewName(preview.kind)).c_str(), preview.length, preview.start,
                PreviewNotes(input, preview).c_str());
  }
  if (!extras) return;
  if (extras->duotone) {
    std::printf("  duotone      %zu bytes\n", extras->duotone->size());
  } else {
    std::printf("  duotone      none\n");
  }
  if (!extras->path) {
    std::printf("  clip path    none\n");
    return;
  }
  std::printf("  clip path    \"%s\", %zu points (x, y in millionths; pixels from the top left)\n",
              extras->path->caption.c_str(), extras->path->points.size());
  PrintPathPoints(*extras->path,
                  PixelMapping(ReadPagePlacement(input), header.width, header.height));
}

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
    hex += kDigits[static_cast<uint8_t>(byte) >> 4];
    hex += kDigits[static_cast<uint8_t>(byte) & 15];
  }
  return hex;
}

nlohmann::ordered_json InfoJson(const EpsInput& input, const Header& header,
                                const std::optional<Extras>& extras) {
  nlohmann::ordered_json previews = nlohmann::ordered_json::array();
  for (const Preview& preview : input.Previews()) previews.push_back(PreviewJson(input, preview));
  const std::string name = input.DisplayName();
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
    json["duotoneBytes"] = extras->duotone ? nlohmann::ordered_json(extras->duotone->size())
                                           : nlohmann::ordered_json();
    json["clippingPath"] =
        extras->path ? ClippingPathJson(*extras->path, PixelMapping(ReadPagePlacement(input),
                                                                    header.width, header.height))
                     : nlohmann::ordered_json();
  }
  return json;
}

std::optional<std::string> InfoOne(const FilterLibrary& filter, const InfoOptions& options,
                                   const std::filesystem::path& file) {
  const EpsInput input(file);
  FilterSession session(filter, input);
  const Header header = session.ReadHeader();
  std::optional<Extras> extras;
  if (options.extras) {
    CheckPictureHeader(header);
    extras = ImportExtras(session, header);
  }
  if (options.json) {
    std::printf("%s\n", JsonText(InfoJson(input, header, extras), -1).c_str());
  } else {
    PrintInfo(input, header, extras);
  }
  std::fflush(stdout);
  return std::nullopt;
}

}  // namespace

int RunInfo(const CommonOptions& common, const InfoOptions& options) {
  const FilterLibrary filter(common.filter);
  std::vector<int> statuses;
  for (const std::filesystem::path& file : options.files) {
    if (!options.json && !statuses.empty()) std::printf("\n");
    statuses.push_back(Reporting(file, [&] { return InfoOne(filter, options, file); }));
  }
  return WorstStatus(statuses);
}

}  // namespace meps
