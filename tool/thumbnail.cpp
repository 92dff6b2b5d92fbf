// meps thumbnail: a small PNG of a file, as file managers ask for one, by
// the reading library's fitted thumbnail.
#include <memory>
#include <utility>

#include "support/errors.h"
#include "tool/commands.h"
#include "tool/input_file.h"
#include "tool/option_binding.h"
#include "tool/output_file.h"
#include "tool/reporting.h"
#include "writers/image_writers.h"

namespace meps {

namespace {

struct ThumbnailOptions {
  std::filesystem::path file;
  std::filesystem::path output;  // always PNG, whatever its name
  int size = 256;                // the longer side at most, in pixels
};

const OptionTable<ThumbnailOptions>& ThumbnailOptionTable() {
  static const OptionTable<ThumbnailOptions> table = {
      {"--size,-s", "The longer side at most, in pixels", &ThumbnailOptions::size,
       [](CLI::Option& option) { option.check(CLI::Range(1, 4096))->capture_default_str(); }},
  };
  return table;
}

// CMYK becomes RGB by the plain formula: building the profile's transform
// would take longer than all the rest of a thumbnail.
void WritePng(Picture picture, const std::filesystem::path& output) {
  OutputFile out(output);
  WritePicture(std::move(picture), Format::Png, out.Descriptor(), output, {});
  out.Commit();
}

Picture Thumbnail(const InputFile& input, int32_t side) {
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = MEPS_READ_FITTED_THUMBNAIL;
  request.width = side;
  meps_read_image image{};
  input.Check(meps_read_plan(input.Context(), &request, &image));
  return Decode(input, request, image).picture;
}

int RunThumbnail(const CommonOptions& common, const ThumbnailOptions& options) {
  const ToolFilter filter(common.filter);
  return Reporting(options.file, [&]() -> std::optional<std::string> {
    CheckOutputPath(options.output);
    const InputFile input(filter, options.file);
    input.RefuseAsOutput(options.output);
    WritePng(Thumbnail(input, options.size), options.output);
    return std::nullopt;
  });
}

}  // namespace

Command AddThumbnail(CLI::App& program, const CommonOptions& common) {
  CLI::App* thumbnail = program.add_subcommand(
      "thumbnail",
      "Write a PNG of FILE no larger than --size on either side, for file managers: from the DOS "
      "EPS preview, else the interchange preview (%%BeginPreview), else the pixel data reduced "
      "as it is read");
  auto options = std::make_shared<ThumbnailOptions>();
  thumbnail->add_option("file", options->file, "The EPS file")->required();
  thumbnail->add_option("output", options->output, "The PNG to write")->required();
  AddOptions(*thumbnail, *options, ThumbnailOptionTable());
  return {thumbnail, [options, &common] { return RunThumbnail(common, *options); }};
}

}  // namespace meps
