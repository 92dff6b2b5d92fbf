#include "tool/commands.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "tool/eps_input.h"
#include "tool/errors.h"
#include "tool/extras_block.h"
#include "tool/filter_host.h"
#include "tool/image_writers.h"
#include "tool/output_file.h"
#include "tool/page_placement.h"
#include "tool/picture_import.h"
#include "tool/progress.h"

extern char** environ;

namespace meps {

namespace {

// What convert was asked for, checked before any file is touched.
struct Request {
  std::optional<RECT> crop;
  std::optional<Size> resample;
  bool thumbnail = false;
};

// How message 1 goes out, and the size of what comes back.
struct Plan {
  uint32_t flags = 0;
  RECT rect{};
  int32_t width = 0;
  int32_t height = 0;
};

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

double Dpi(int32_t pixelsPerKilometre) {
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

// To a thousandth, as a number worth reading.
double RoundedDpi(int32_t pixelsPerKilometre) {
  return std::round(Dpi(pixelsPerKilometre) * 1000.0) / 1000.0;
}

std::string DescribeImportFailure(const ImportOutcome& outcome, int32_t rows, bool thumbnail,
                                  const EpsInput& input) {
  const uint32_t code = outcome.errorCode;
  if (thumbnail && code == 6) return "the preview cannot be read (code 6)";
  if (thumbnail && code == 2) return "the host library gave no record for the preview (code 2)";
  // The header was read by then: 7 is the resampled import's missing data.
  if (!thumbnail && code == 7) return "the pixel data cannot be found (code 7)";
  if (code != 0) return DescribeHeaderError(code, input);
  if (thumbnail) return "the thumbnail import failed (no code given)";
  if (outcome.rows == 0) return "the pixel data is missing or ends before its first row";
  return "the pixel data ends early after row " + std::to_string(outcome.rows) + " of " +
         std::to_string(rows);
}

Request CheckRequest(const ConvertOptions& options) {
  Request request;
  if (options.crop) request.crop = ParseCrop(*options.crop);
  if (options.resample) request.resample = ParseSize(*options.resample);
  request.thumbnail = options.thumbnail;
  return request;
}

Plan PlanImport(const Request& request, const Header& header) {
  Plan plan{0, {}, header.width, header.height};
  if (request.crop) {
    if (const std::optional<Area> area = CropArea(*request.crop, header.width, header.height)) {
      plan.rect = {area->left, area->top, area->right, area->bottom};
      plan.width = area->Width();
      plan.height = area->Height();
    }
  } else if (request.resample) {
    const Size size = *request.resample;
    if (size.width > header.width || size.height > header.height) {
      throw UsageError("--resample " + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + " is larger than the " +
                       std::to_string(header.width) + " x " + std::to_string(header.height) +
                       " picture: the filter only reduces");
    }
    plan = {flagResample, {0, 0, size.width - 1, size.height - 1}, size.width, size.height};
  }
  return plan;
}

// A resampled picture keeps its printed size, so its resolution drops.
int32_t Scaled(int32_t resolution, int32_t pixels, int32_t sourcePixels) {
  return static_cast<int32_t>(std::lround(static_cast<double>(resolution) * pixels / sourcePixels));
}

Picture ImportPicture(FilterSession& session, const Header& header, const Plan& plan,
                      const EpsInput& input, Progress& progress) {
  PictureAssembler assembler(header, plan.width, plan.height);
  const ImportOutcome outcome = session.Import(plan.flags, plan.rect, &assembler, &progress);
  if (!outcome.ok) throw Failure(DescribeImportFailure(outcome, plan.height, false, input));
  Picture picture = assembler.Take();
  if (plan.flags == flagResample) {
    picture.xResolution = Scaled(header.xResolution, plan.width, header.width);
    picture.yResolution = Scaled(header.yResolution, plan.height, header.height);
  }
  return picture;
}

Picture ImportThumbnail(FilterSession& session, const Header& header, const EpsInput& input) {
  const ImportOutcome outcome = session.Import(flagThumbnail, {}, nullptr, nullptr);
  if (!outcome.ok) throw Failure(DescribeImportFailure(outcome, 0, true, input));
  Picture picture = TakeThumbnail(session.TakeImportResult());
  picture.xResolution = header.xResolution;
  picture.yResolution = header.yResolution;
  return picture;
}

// An import whose rows are thrown away, for the extras block it attaches.
Extras ImportExtras(FilterSession& session, const Header& header, const EpsInput& input,
                    Progress& progress) {
  const ImportOutcome outcome = session.Import(0, {}, nullptr, &progress);
  if (!outcome.ok) throw Failure(DescribeImportFailure(outcome, header.height, false, input));
  const uint8_t* block = session.ExtrasBlock();
  return block != nullptr ? ParseExtras(ExtrasBytes(block)) : Extras{};
}

void ConvertOne(const FilterLibrary& filter, const CommonOptions& common, const Request& request,
                const std::filesystem::path& inputPath, const std::filesystem::path& output,
                Format format) {
  CheckOutputPath(output);
  const EpsInput input(inputPath);
  if (request.thumbnail && input.GetPreview().kind == PreviewKind::None) {
    throw Failure("it has no preview to make a thumbnail from");
  }
  FilterSession session(filter, input);
  const Header header = session.ReadHeader(request.thumbnail ? flagThumbnail : 0);
  Picture picture;
  if (request.thumbnail) {
    picture = ImportThumbnail(session, header, input);
  } else {
    RequireStorable(format, DeliveredKind(header));
    Progress progress(inputPath.filename().string(), Progress::Wanted(common.quiet));
    picture = ImportPicture(session, header, PlanImport(request, header), input, progress);
  }
  OutputFile out(output);
  WritePicture(picture, format, out.Descriptor(), output);
  out.Commit();
}

// Runs work; a failure is reported against file and gives its status.
template <typename Work>
int Reporting(const std::filesystem::path& file, Work&& work) {
  try {
    work();
    return 0;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "meps: %s: %s\n", file.c_str(), error.what());
    return kExitUsage;
  } catch (const Failure& error) {
    std::fprintf(stderr, "meps: %s: %s\n", file.c_str(), error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "meps: %s: out of memory\n", file.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "meps: %s: %s\n", file.c_str(), error.what());
  }
  return kExitFailure;
}

std::vector<std::string> WorkerArguments(const CommonOptions& common, const ConvertOptions& options,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
  std::vector<std::string> args = {"meps"};
  if (common.filter) args.insert(args.end(), {"--filter", absolute(*common.filter).string()});
  args.insert(args.end(), {"--quiet", "convert"});
  if (options.crop) args.insert(args.end(), {"--crop", *options.crop});
  if (options.resample) args.insert(args.end(), {"--resample", *options.resample});
  if (options.thumbnail) args.emplace_back("--thumbnail");
  args.insert(args.end(), {"--", input.string(), output.string()});
  return args;
}

// One worker process per file, jobs at a time: the filter keeps
// process-wide state, so a process imports one file at a time.
int RunWorkers(const CommonOptions& common, const ConvertOptions& options,
               const std::vector<std::filesystem::path>& outputs) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0;
  int failed = 0;
  while (next < outputs.size() || !running.empty()) {
    while (running.size() < static_cast<std::size_t>(options.jobs) && next < outputs.size()) {
      std::vector<std::string> args =
          WorkerArguments(common, options, options.files[next], outputs[next]);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (const int error = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ);
          error != 0) {
        std::fprintf(stderr, "meps: %s: cannot start a worker: %s\n", options.files[next].c_str(),
                     std::strerror(error));
        ++failed;
      } else {
        running[pid] = next;
      }
      ++next;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto worker = running.find(pid);
    if (worker == running.end()) continue;
    if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "meps: %s: the worker died of signal %d\n",
                   options.files[worker->second].c_str(), WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    running.erase(worker);
  }
  return failed;
}

int RunBatch(const CommonOptions& common, const ConvertOptions& options, const Request& request) {
  const std::optional<Format> format = FormatNamed(options.format);
  if (!format) {
    throw UsageError("unknown --format " + options.format +
                     ": use png, tif, tiff, pbm, pgm, ppm or pam");
  }
  std::error_code error;
  std::filesystem::create_directories(*options.outDir, error);
  CheckWritableDirectory(*options.outDir);

  std::vector<std::filesystem::path> outputs;
  std::map<std::filesystem::path, std::filesystem::path> sources;
  for (const std::filesystem::path& input : options.files) {
    std::filesystem::path output = *options.outDir / input.stem();
    output += ExtensionOf(*format);
    if (const auto [at, fresh] = sources.emplace(output, input); !fresh) {
      throw UsageError(at->second.string() + " and " + input.string() + " would both become " +
                       output.string());
    }
    outputs.push_back(std::move(output));
  }

  int failed = 0;
  if (options.jobs > 1) {
    failed = RunWorkers(common, options, outputs);
  } else {
    const FilterLibrary filter(common.filter);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      failed += Reporting(options.files[i], [&] {
                  ConvertOne(filter, common, request, options.files[i], outputs[i], *format);
                }) != 0;
    }
  }
  if (failed == 0) return 0;
  std::fprintf(stderr, "meps: %d of %zu files failed\n", failed, outputs.size());
  return kExitFailure;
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

void PrintInfo(const EpsInput& input, const Header& header, const std::optional<Extras>& extras) {
  const Preview& preview = input.GetPreview();
  std::printf("%s\n", input.Path().c_str());
  std::printf("  size         %d x %d pixels\n", header.width, header.height);
  std::printf("  depth        %d bit%s per pixel (%s)\n", header.bitsPerPixel,
              header.bitsPerPixel == 1 ? "" : "s", KindOf(header).c_str());
  std::printf("  resolution   %d x %d pixels per km (%.2f x %.2f dpi)\n", header.xResolution,
              header.yResolution, Dpi(header.xResolution), Dpi(header.yResolution));
  std::printf("  palette      %u entries\n", header.paletteSize);
  if (preview.kind == PreviewKind::None) {
    std::printf("  preview      none\n");
  } else {
    std::printf("  preview      %s, %u bytes at offset %u\n",
                std::string(PreviewName(preview.kind)).c_str(), preview.length, preview.start);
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

nlohmann::ordered_json InfoJson(const EpsInput& input, const Header& header,
                                const std::optional<Extras>& extras) {
  const Preview& preview = input.GetPreview();
  nlohmann::ordered_json json = {
      {"file", input.Path().string()},
      {"width", header.width},
      {"height", header.height},
      {"bitsPerPixel", header.bitsPerPixel},
      {"kind", KindOf(header)},
      {"xResolution", header.xResolution},
      {"yResolution", header.yResolution},
      {"xDpi", RoundedDpi(header.xResolution)},
      {"yDpi", RoundedDpi(header.yResolution)},
      {"paletteSize", header.paletteSize},
      {"preview", {{"kind", PreviewName(preview.kind)}}},
  };
  if (preview.kind != PreviewKind::None) {
    json["preview"]["offset"] = preview.start;
    json["preview"]["length"] = preview.length;
  }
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

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  OutputFile out(path);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
  out.Commit();
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

}  // namespace

RECT ParseCrop(std::string_view text) {
  int32_t edges[4] = {};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? rest.find(',') : rest.size();
    const std::optional<int32_t> edge = ParseInt(rest.substr(0, comma));
    if (!edge || comma == std::string_view::npos) {
      throw UsageError("--crop " + std::string(text) + ": expected L,T,R,B, four whole numbers");
    }
    edges[i] = *edge;
    rest = rest.substr(std::min(rest.size(), comma + 1));
  }
  return {edges[0], edges[1], edges[2], edges[3]};
}

Size ParseSize(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  const std::optional<int32_t> width = ParseInt(text.substr(0, x));
  const std::optional<int32_t> height =
      x == std::string_view::npos ? std::nullopt : ParseInt(text.substr(x + 1));
  if (!width || !height) {
    throw UsageError("--resample " + std::string(text) + ": expected WxH, such as 640x480");
  }
  if (*width < 2 || *height < 2) {
    throw UsageError("--resample " + std::string(text) +
                     ": the size must be at least 2 x 2 pixels (the filter takes a target one "
                     "pixel wide or high as no resampling)");
  }
  return {*width, *height};
}

int RunInfo(const CommonOptions& common, const InfoOptions& options) {
  const FilterLibrary filter(common.filter);
  return Reporting(options.file, [&] {
    const EpsInput input(options.file);
    FilterSession session(filter, input);
    const Header header = session.ReadHeader();
    std::optional<Extras> extras;
    if (options.extras) {
      Progress progress(options.file.filename().string(), Progress::Wanted(common.quiet));
      extras = ImportExtras(session, header, input, progress);
    }
    if (options.json) {
      std::printf("%s\n", InfoJson(input, header, extras).dump(2).c_str());
    } else {
      PrintInfo(input, header, extras);
    }
  });
}

int RunConvert(const CommonOptions& common, const ConvertOptions& options) {
  const Request request = CheckRequest(options);
  if (options.outDir) return RunBatch(common, options, request);
  if (options.files.size() != 2) {
    throw UsageError("convert wants FILE OUTPUT, or --out-dir DIR and the files");
  }
  const std::filesystem::path& output = options.files[1];
  const std::optional<Format> format = FormatOfPath(output);
  if (!format) {
    throw UsageError("cannot tell the format of " + output.string() +
                     " from its extension: use .png, .tif, .tiff, .pbm, .pgm, .ppm or .pam");
  }
  const FilterLibrary filter(common.filter);
  return Reporting(options.files[0],
                   [&] { ConvertOne(filter, common, request, options.files[0], output, *format); });
}

int RunExtras(const CommonOptions& common, const ExtrasOptions& options) {
  const FilterLibrary filter(common.filter);
  return Reporting(options.file, [&] {
    const EpsInput input(options.file);
    FilterSession session(filter, input);
    const Header header = session.ReadHeader();
    Progress progress(options.file.filename().string(), Progress::Wanted(common.quiet));
    const Extras extras = ImportExtras(session, header, input, progress);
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
                         ClippingPathJson(*extras.path, pixels).dump(2) + "\n");
    }
    if (files.empty()) {
      std::printf("%s has no duotone block and no clipping path\n", options.file.c_str());
      return;
    }
    std::error_code error;
    std::filesystem::create_directories(options.dir, error);
    for (const auto& [path, bytes] : files) WriteBytes(path, bytes);
  });
}

}  // namespace meps
