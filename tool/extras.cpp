// meps extras: the duotone block's bytes and the clipping path as files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_host.h"
#include "read/header_checks.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "support/errors.h"
#include "support/printable.h"
#include "tool/commands.h"
#include "tool/output_file.h"
#include "tool/reporting.h"

namespace meps {

namespace {

struct ExtrasOptions {
  std::filesystem::path file;
  std::filesystem::path dir;
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  OutputFile out(path);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
  out.Commit();
  std::printf("wrote %s (%s)\n", Printable(path.string()).c_str(),
              Counted(bytes.size(), "byte", "bytes").c_str());
}

int RunExtras(const CommonOptions& common, const ExtrasOptions& options) {
  const FilterLibrary filter(common.filter);
  return Reporting(options.file, [&]() -> std::optional<std::string> {
    const EpsInput input(options.file);
    FilterSession session(filter, input);
    const Header header = session.ReadHeader();
    CheckPictureHeader(header);
    const Extras extras = ImportExtras(session, header);
    // Everything is made before the first file is written.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    if (extras.duotone) {
      files.emplace_back(options.dir / "duotone.bin",
                         std::string(extras.duotone->begin(), extras.duotone->end()));
    }
    if (extras.path) {
      const PixelMapping pixels(ReadPagePlacement(input), header.width, header.height);
      files.emplace_back(options.dir / "clipping-path.svg", ClippingPathSvg(*extras.path, pixels));
      files.emplace_back(options.dir / "clipping-path.json",
                         JsonText(ClippingPathJson(*extras.path, pixels), 2) + "\n");
    }
    if (files.empty()) {
      std::printf("%s has no duotone block and no clipping path\n",
                  Printable(input.DisplayName()).c_str());
      return std::nullopt;
    }
    MakeDirectory(options.dir);
    for (const auto& [path, bytes] : files) WriteBytes(path, bytes);
    return std::nullopt;
  });
}

}  // namespace

Command AddExtras(CLI::App& program, const CommonOptions& common) {
  CLI::App* extras = program.add_subcommand(
      "extras",
      "Write FILE's duotone block (duotone.bin) and clipping path (clipping-path.svg, "
      "clipping-path.json) into DIR");
  auto options = std::make_shared<ExtrasOptions>();
  extras->add_option("file", options->file, "The EPS file")->required();
  extras->add_option("dir", options->dir, "Where to write")->required();
  return {extras, [options, &common] { return RunExtras(common, *options); }};
}

}  // namespace meps
