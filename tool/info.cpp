// meps info: what the filter reports of each file's header, its previews
// and, on request, its extras; as text or JSON Lines.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/errors.h"
#include "support/printable.h"
#include "tool/commands.h"
#include "tool/input_file.h"
#include "tool/option_binding.h"
#include "tool/reporting.h"

namespace meps {

namespace {

struct InfoOptions {
  std::vector<std::filesystem::path> files;
  bool json = false;
  bool extras = false;
};

// The rows name members of InfoOptions rather than an object, so a single table, built on the
// first call, can be bound to whatever options AddOptions is given.
const OptionTable<InfoOptions>& InfoOptionTable() {
  static const OptionTable<InfoOptions> table = {
      {"--json", "Print one JSON object a line, one a file", &InfoOptions::json},
      {"--extras", "Also import the file for its duotone block and clipping path",
       &InfoOptions::extras},
  };
  return table;
}

// Control points, and values outside the enumeration, leave the switch and get the last name.
const char* PointTypeName(meps_read_point_type type) {
  switch (type) {
    case MEPS_READ_POINT_MOVE:
      return "move";
    case MEPS_READ_POINT_LINE:
      return "line";
    case MEPS_READ_POINT_CURVE:
      return "curve";
    case MEPS_READ_POINT_CONTROL:
      break;
  }
  return "control";
}

const char* PreviewName(meps_read_preview_kind kind) {
  switch (kind) {
    case MEPS_READ_PREVIEW_WMF:
      return "WMF";
    case MEPS_READ_PREVIEW_TIFF:
      return "TIFF";
    case MEPS_READ_PREVIEW_NONE:
      break;
  }
  return "none";
}

std::string KindWords(meps_read_kind kind) {
  // Empty when the filter reports a kind that has no PixelKind; the header is then still printed,
  // with these words in place of a name.
  const std::optional<PixelKind> pixels = PixelKindOf(kind);
  return pixels ? std::string(KindName(*pixels)) : "not written by this tool";
}

void PrintPathPoints(const meps_read_extras& extras) {
  // Each line gives the point's integer coordinates, then the same point in pixels, then its three
  // flags.
  for (std::size_t i = 0; i < extras.path_point_count; ++i) {
    const meps_read_path_point& point = extras.path_points[i];
    std::printf("    %-7s %8d %8d   %8.3f %8.3f   flags %d %d %d\n", PointTypeName(point.type),
                point.x, point.y, point.x_pixels, point.y_pixels, point.node_flag, point.close_flag,
                point.case_flag);
  }
}

// What a preview line adds in parentheses: which preview thumbnails come
// from when there is a choice, and whether its bytes are all there.
std::string PreviewNotes(const meps_read_info& info, const meps_read_preview& preview) {
  std::vector<std::string> notes;
  // Worth saying only when there is more than one preview. The match is by kind, not by offset.
  if (info.preview_count > 1 && preview.kind == info.thumbnail_preview.kind) {
    notes.emplace_back("thumbnails use this one");
  }
  if (preview.past_end != 0) notes.emplace_back("past the end of the file");
  std::string text;
  // The first note opens the parenthesis and later ones follow a semicolon, so two notes give "
  // (thumbnails use this one; past the end of the file)". With no notes the text stays empty, and
  // no closing parenthesis is added.
  for (const std::string& note : notes) text += (text.empty() ? " (" : "; ") + note;
  return text.empty() ? text : text + ")";
}

void PrintHeader(const InputFile& input, const meps_read_info& info) {
  std::printf("%s\n", Printable(input.DisplayName()).c_str());
  std::printf("  size         %d x %d pixels\n", info.width, info.height);
  std::printf("  depth        %d bit%s per pixel (%s)\n", info.bits_per_pixel,
              info.bits_per_pixel == 1 ? "" : "s", KindWords(info.kind).c_str());
  std::printf("  resolution   %d x %d pixels per km (%.2f x %.2f dpi)\n", info.x_resolution,
              info.y_resolution, info.x_dpi, info.y_dpi);
  std::printf("  palette      %s\n", Counted(info.palette_size, "entry", "entries").c_str());
  // The loop below prints nothing for a count of 0, so that case gets a line of its own.
  if (info.preview_count == 0) std::printf("  preview      none\n");
  for (std::size_t i = 0; i < info.preview_count; ++i) {
    const meps_read_preview& preview = info.previews[i];
    std::printf("  preview      %s, %s at offset %u%s\n", PreviewName(preview.kind),
                Counted(preview.length, "byte", "bytes").c_str(), preview.offset,
                PreviewNotes(info, preview).c_str());
  }
}

void PrintExtras(const meps_read_extras& extras) {
  if (extras.has_duotone != 0) {
    std::printf("  duotone      %s\n", Counted(extras.duotone_size, "byte", "bytes").c_str());
  } else {
    std::printf("  duotone      none\n");
  }
  if (extras.has_clipping_path == 0) {
    std::printf("  clip path    none\n");
    // Leaves before the caption and the points, which are read only when has_clipping_path is set.
    return;
  }
  // The caption is built from pointer and size, so it need not end in a zero byte.
  std::printf("  clip path    \"%s\", %s (x, y in millionths; pixels from the top left)\n",
              Printable(std::string(extras.path_caption, extras.path_caption_size)).c_str(),
              Counted(extras.path_point_count, "point", "points").c_str());
  PrintPathPoints(extras);
}

void PrintJson(const InputFile& input, bool extras) {
  // Null until the call sets it, so it is printed only after Check has seen the call's result.
  const char* json = nullptr;
  input.Check(meps_read_info_json(input.Context(), input.DisplayName().c_str(),
                                  extras ? MEPS_READ_JSON_EXTRAS : 0, &json));
  std::printf("%s\n", json);
}

// Asks for everything before it prints the first line, so that an error thrown by Check leaves no
// half report on standard output.
void PrintText(const InputFile& input, bool withExtras) {
  meps_read_info info{};
  input.Check(meps_read_get_info(input.Context(), &info));
  meps_read_extras extras{};
  if (withExtras) input.Check(meps_read_get_extras(input.Context(), &extras));
  PrintHeader(input, info);
  if (withExtras) PrintExtras(extras);
}

std::optional<std::string> InfoOne(const ToolFilter& filter, const InfoOptions& options,
                                   const std::filesystem::path& file) {
  // Made anew for each file and released on return, while the filter is shared by the whole run.
  const InputFile input(filter, file);
  if (options.json) {
    PrintJson(input, options.extras);
  } else {
    PrintText(input, options.extras);
  }
  // Standard output is buffered when it goes to a pipe or a file. Flushing after each file keeps
  // its report ahead of messages that later files send to standard error.
  std::fflush(stdout);
  return std::nullopt;
}

// Runs the files one after another, each through Reporting, which turns its outcome into a status.
// The loop has no early exit on a bad status; WorstStatus makes the exit status from all of them.
int RunInfo(const CommonOptions& common, const InfoOptions& options) {
  const ToolFilter filter(common.filter);
  std::vector<int> statuses;
  for (const std::filesystem::path& file : options.files) {
    // Puts an empty line between text reports. statuses is empty only for the first file, so a
    // file that failed counts as well. JSON output gets none, to stay at one object a line.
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
  // Parsing fills the options after this function returns, so the lambda keeps them alive; common
  // is only referred to and must outlive the Command.
  return {info, [options, &common] { return RunInfo(common, *options); }};
}

}  // namespace meps
