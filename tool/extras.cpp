// meps extras: the duotone block's bytes and the clipping path as files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/errors.h"
#include "support/printable.h"
#include "tool/cli11.h"
#include "tool/commands.h"
#include "tool/input_file.h"
#include "tool/output_file.h"
#include "tool/reporting.h"

namespace meps {

namespace {

struct ExtrasOptions {
  std::filesystem::path file;
  std::filesystem::path dir;
};

// Loops because write may take fewer bytes than it was offered. Commit is reached only once all
// bytes are out, since a failure throws before it. Empty bytes skip the loop and still commit an
// empty file.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  OutputFile out(path);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing, so done stays as it is and the same stretch is offered
    // again.
    if (wrote < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop too, which would otherwise repeat the same call without getting
    // on.
    if (wrote <= 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
  out.Commit();
  std::printf("wrote %s (%s)\n", Printable(path.string()).c_str(),
              Counted(bytes.size(), "byte", "bytes").c_str());
}

int RunExtras(const CommonOptions& common, const ExtrasOptions& options) {
  const ToolFilter filter(common.filter);
  return Reporting(options.file, [&]() -> std::optional<std::string> {
    const InputFile input(filter, options.file);
    meps_read_extras extras{};
    input.Check(meps_read_get_extras(input.Context(), &extras));
    // Everything is made before the first file is written.
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    if (extras.has_duotone != 0) {
      // Built from a pointer range, so zero bytes inside the block are kept.
      files.emplace_back(options.dir / "duotone.bin",
                         std::string(extras.duotone, extras.duotone + extras.duotone_size));
    }
    if (extras.has_clipping_path != 0) {
      files.emplace_back(options.dir / "clipping-path.svg", extras.path_svg_document);
      files.emplace_back(options.dir / "clipping-path.json", extras.path_json);
    }
    // Having nothing to write is no error. Returning here, before MakeDirectory, leaves no empty
    // directory behind.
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
  // The options are filled by the parser after this function has returned, so the lambda shares
  // their ownership. common is held by reference and must outlive the Command.
  return {extras, [options, &common] { return RunExtras(common, *options); }};
}

}  // namespace meps
