// meps info: what the filter reports of each file's header, its previews
// and, on request, its extras; as text or JSON Lines.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_host.h"
#include "read/header_checks.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "read/picture_import.h"
#include "support/errors.h"
#include "support/printable.h"
#include "tool/commands.h"
#include "tool/reporting.h"

namespace meps {

namespace {

struct InfoOptions {
  std::vector<std::filesystem::path> files;
  bool json = false;
  bool extras = false;
};

const OptionTable<InfoOptions>& InfoOptionTable() {
  static const OptionTable<InfoOptions> table = {
      {"--json", "Print one JSON object a line, one a file", &InfoOptions::json},
      {"--extras", "Also import the file for its duotone block and clipping path",
       &InfoOptions::extras},
  };
  return table;
}

void PrintPathPoints(const ClippingPath& path, const PixelMapping& pixels) {
  for (const PathPoint& point : path.points) {
    std::printf("    %-7s %8d %8d   %8.3f %8.3f   flags %d %d %d\n",
                std::string(TypeName(point.type)).c_str(), point.x, point.y, PixelX(point, pixels),
                PixelY(point, pixels), point.nodeFlag, point.closeFlag, point.caseFlag);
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

void PrintInfo(const EpsInput& input, const Header& header, const std::optional<Extras>& extras) {
  std::printf("%s\n", Printable(input.DisplayName()).c_str());
  std::printf("  size         %d x %d pixels\n", header.width, header.height);
  std::printf("  depth        %d bit%s per pixel (%s)\n", header.bitsPerPixel,
              header.bitsPerPixel == 1 ? "" : "s", KindOf(header).c_str());
  std::printf("  resolution   %d x %d pixels per km (%.2f x %.2f dpi)\n", header.xResolution,
              header.yResolution, Dpi(header.xResolution), Dpi(header.yResolution));
  std::printf("  palette      %s\n", Counted(header.paletteSize, "entry", "entries").c_str());
  if (input.Previews().empty()) std::printf("  preview      none\n");
  for (const Preview& preview : input.Previews()) {
    std::printf("  preview      %s, %s at offset %u%s\n",
                std::string(PreviewName(preview.kind)).c_str(),
                Counted(preview.length, "byte", "bytes").c_str(), preview.start,
                PreviewNotes(input, preview).c_str());
  }
  if (!extras) return;
  if (extras->duotone) {
    std::printf("  duotone      %s\n", Counted(extras->duotone->size(), "byte", "bytes").c_str());
  } else {
    std::printf("  duotone      none\n");
  }
  if (!extras->path) {
    std::printf("  clip path    none\n");
    return;
  }
  std::printf("  clip path    \"%s\", %s (x, y in millionths; pixels from the top left)\n",
              Printable(extras->path->caption).c_str(),
              Counted(extras->path->points.size(), "point", "points").c_str());
  PrintPathPoints(*extras->path,
                  PixelMapping(ReadPagePlacement(input), header.width, header.height));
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

int RunInfo(const CommonOptions& common, const InfoOptions& options) {
  const FilterLibrary filter(common.filter);
  std::vector<int> statuses;
  for (const std::filesystem::path& file : options.files) {
    if (!options.json && !statuses.empty()) std::printf("\n");
    statuses.push_back(Reporting(file, [&] { return InfoOne(filter, options, file); }));
  }
  return WorstStatus(statuses);
}

}  // namespace

Command AddInfo(CLI::App& program, const CommonOptions& common) {
  CLI::App* info = program.add_subcommand(
      "info", "What the filter reports of each FILE's header (message 3), and the DOS EPS preview");
  auto options = std::make_shared<InfoOptions>();
  info->add_option("files", options->files, "The EPS files; - reads standard input")->required();
  AddOptions(*info, *options, InfoOptionTable());
  return {info, [options, &common] { return RunInfo(common, *options); }};
}

}  // namespace meps
