// meps convert: one file to a picture file, or a batch into a folder.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/pixel_buffer.h"
#include "picture/resize.h"
#include "support/errors.h"
#include "support/parallel.h"
#include "support/printable.h"
#include "support/progress.h"
#include "tool/arguments.h"
#include "tool/batch.h"
#include "tool/cmyk_profile.h"
#include "tool/commands.h"
#include "tool/convert.h"
#include "tool/input_file.h"
#include "tool/option_binding.h"
#include "tool/output_file.h"
#include "tool/reporting.h"
#include "writers/image_writers.h"
#include "writers/jpeg_writer.h"
#include "writers/netpbm_writer.h"
#include "writers/tiff_writer.h"

namespace meps {

namespace {

// What part of the picture is asked for: a crop (inclusive edges, rows from
// the top), or the whole picture reduced to a size by the filter.
struct PictureRequest {
  std::optional<RECT> crop;
  std::optional<Size> resample;
  // The size as it was given, for messages: "--resample 32X24".
  std::string resampleGiven;
};

// What convert was asked for, checked before any file is touched.
struct Request {
  PictureRequest picture;
  std::optional<ResizeTarget> resize;
  bool thumbnail = false;
  bool partial = false;
  Replacing replacing;
  unsigned threads = 1;
  std::size_t memory = 0;  // the picture's bytes held in memory at most
  Flush flush = Flush::None;
  // Each given for the one format that takes it.
  std::optional<CompressionLevel> level;  // PNG
  std::optional<TiffCompression> tiffCompression;
  std::optional<int> quality;  // JPEG
  CmykProfile cmyk;
};

CLI::Validator AtLeastOne() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        int value = 0;
        if (CLI::detail::lexical_cast(text, value) && value >= 1) return {};
        return "must be a whole number of at least 1, not " + text;
      },
      "N>=1");
}

// A picture is taken whole, cropped, resampled or as its preview, then
// resized or scaled, as far as these go together.
void RelateRegionOptions(CLI::App& convert) {
  CLI::Option* crop = convert.get_option("--crop");
  CLI::Option* resample = convert.get_option("--resample");
  CLI::Option* resize = convert.get_option("--resize");
  CLI::Option* scale = convert.get_option("--scale");
  CLI::Option* thumbnail = convert.get_option("--thumbnail");
  crop->excludes(resample)->excludes(thumbnail);
  resample->excludes(thumbnail)->excludes(resize)->excludes(scale);
  resize->excludes(scale);
}

TiffCompression ParseTiffCompression(const std::string& name) {
  const std::optional<TiffCompression> compression = TiffCompressionNamed(name);
  if (!compression) {
    throw UsageError("unknown --compression " + name + ": use none, lzw, deflate or zstd");
  }
  RequireTiffCodec(*compression);
  return *compression;
}

void RequireFormatFor(bool given, const std::string& option, Format wanted,
                      const std::string& wantedName, Format format) {
  if (given && format != wanted) {
    throw UsageError(option + " is for " + wantedName + " output, not " + ExtensionOf(format));
  }
}

// An encoder's option given for another format is refused rather than
// ignored.
void RequireOptionsFit(const Request& request, Format format) {
  RequireFormatFor(request.tiffCompression.has_value(), "--compression", Format::Tiff, "TIFF",
                   format);
  RequireFormatFor(request.level.has_value(), "--level", Format::Png, "PNG", format);
  RequireFormatFor(request.quality.has_value(), "--quality", Format::Jpeg, "JPEG", format);
}

CompressionLevel CompressionLevelNamed(const std::string& name) {
  return name == "fast"   ? CompressionLevel::Fast
         : name == "best" ? CompressionLevel::Best
                          : CompressionLevel::Default;
}

Request CheckRequest(const ConvertOptions& options) {
  Request request;
  if (options.crop) request.picture.crop = ParseCrop(*options.crop);
  if (options.resample) {
    request.picture.resample = ParseSize(*options.resample);
    request.picture.resampleGiven = "--resample " + *options.resample;
  }
  if (options.resize) request.resize = ParseResize(*options.resize);
  if (options.scale) request.resize = ParseScale(*options.scale);
  request.thumbnail = options.thumbnail;
  request.partial = options.partial;
  request.replacing.force = options.force;
  request.threads = options.threads > 0 ? static_cast<unsigned>(options.threads) : AvailableCores();
  request.memory = options.memory ? ParseMemorySize(*options.memory) : DefaultMemoryLimit();
  request.flush = options.sync ? Flush::ToDisk : Flush::None;
  if (options.level) request.level = CompressionLevelNamed(*options.level);
  if (options.compression) request.tiffCompression = ParseTiffCompression(*options.compression);
  request.cmyk = CmykProfile(options.cmykProfile, options.intent);
  request.quality = options.quality;
  return request;
}

bool IsStandardStream(const std::filesystem::path& path) {
  return path == kStandardInput;
}

// The profiles are read only for a CMYK picture that becomes RGB.
WriteOptions WriteOptionsFor(PixelKind kind, Format format, const Request& request,
                             Progress& progress) {
  WriteOptions options;
  options.progress = &progress;
  options.threads = request.threads;
  if (request.level) options.level = *request.level;
  if (request.tiffCompression) options.tiffCompression = *request.tiffCompression;
  if (request.quality) options.quality = *request.quality;
  if (kind == PixelKind::Cmyk && StoredKind(format, kind) == PixelKind::Rgb) {
    options.cmykToRgb = request.cmyk.Transform();
  }
  return options;
}

// Takes the picture over, so that a conversion for the format can reuse it.
void WriteOutput(Picture picture, Format format, const std::filesystem::path& output,
                 const Request& request, Progress& progress) {
  progress.Phase("writing " + ExtensionOf(format).substr(1));
  const WriteOptions options = WriteOptionsFor(picture.kind, format, request, progress);
  if (IsStandardStream(output)) {
    WritePicture(std::move(picture), format, STDOUT_FILENO, "standard output", options);
    return;
  }
  OutputFile out(output, request.replacing);
  WritePicture(std::move(picture), format, out.Descriptor(), output, options);
  out.Commit(request.flush);
}

// What can be refused before the rows are read: a resized size out of
// bounds, an output that cannot hold the kind or the size. A thumbnail's
// size and kind are known only once it is read.
void CheckBeforeImport(const Request& request, const meps_read_image& image, Format format) {
  const PixelKind delivered = PixelKindOf(image.kind).value();
  const Size size = request.resize ? request.resize->For(image.width, image.height)
                                   : Size{image.width, image.height};
  RequireStorable(format, request.resize ? ResizedKind(delivered) : delivered);
  RequireSizeStorable(format, size.width, size.height);
}

// JPEG codes grey and RGB as they are.
bool CodesRowsAsTheyCome(Format format, PixelKind kind) {
  return format == Format::Jpeg && (kind == PixelKind::Grey || kind == PixelKind::Rgb);
}

// The whole picture, into a Netpbm file that holds its rows byte for byte
// as they come or a JPEG file of its bands, goes there row by row: no
// picture is held, and the rows are written while the import runs. JPEG
// may hold many bands, and the coded ones until they are due: only a
// picture of half of --memory goes that way, the larger to a mapped file.
bool WritesRowsAsTheyCome(const Request& request, const meps_read_image& image, Format format) {
  const PixelKind kind = PixelKindOf(image.kind).value();
  return !request.picture.crop && !request.picture.resample && !request.resize &&
         !request.partial &&
         (HoldsRowsAsTheyCome(format, kind) ||
          (CodesRowsAsTheyCome(format, kind) && image.size <= request.memory / 2));
}

// Takes the picture over: it is the largest thing the tool holds.
Picture ResizedAsAsked(Picture picture, const Request& request) {
  if (!request.resize) return picture;
  const Size size = request.resize->For(picture.width, picture.height);
  return Resized(picture, size.width, size.height);
}

int ShowProgress(void* progress, int percent) {
  static_cast<Progress*>(progress)->Update(percent);
  return 0;
}

meps_read_request ReadRequest(const Request& request, Progress& progress) {
  meps_read_request read;
  meps_read_request_init(&read);
  if (request.thumbnail) {
    read.region = MEPS_READ_THUMBNAIL;
  } else if (request.picture.crop) {
    const RECT& crop = *request.picture.crop;
    read.region = MEPS_READ_CROP;
    read.left = crop.left;
    read.top = crop.top;
    read.right = crop.right;
    read.bottom = crop.bottom;
  } else if (request.picture.resample) {
    read.region = MEPS_READ_RESAMPLE;
    read.width = request.picture.resample->width;
    read.height = request.picture.resample->height;
    read.size_name = request.picture.resampleGiven.c_str();
  }
  if (request.partial) read.flags = MEPS_READ_PARTIAL;
  read.progress = &ShowProgress;
  read.progress_data = &progress;
  return read;
}

template <typename Writer>
int TakeRow(void* writer, int32_t y, const void* row, size_t) {
  static_cast<Writer*>(writer)->Row(y, static_cast<const uint8_t*>(row));
  return 0;
}

template <typename Writer>
void DecodeInto(const InputFile& input, const meps_read_request& read, Writer& rows) {
  input.Check(meps_read_decode_rows(input.Context(), &read, &TakeRow<Writer>, &rows));
  rows.Finish();
}

void WriteRowsAsTheyCome(const InputFile& input, const meps_read_request& read,
                         const meps_read_image& image, Format format,
                         const std::filesystem::path& output, const Request& request,
                         Progress& progress) {
  OutputFile out(output, request.replacing);
  const PixelKind kind = PixelKindOf(image.kind).value();
  if (CodesRowsAsTheyCome(format, kind)) {
    JpegRowWriter rows({image.width, image.height, kind, image.x_resolution, image.y_resolution},
                       WriteOptionsFor(kind, format, request, progress), out.Descriptor(), output);
    DecodeInto(input, read, rows);
  } else {
    NetpbmRowWriter rows(kind, image.width, image.height, format, out.Descriptor(), output);
    DecodeInto(input, read, rows);
  }
  out.Commit(request.flush);
}

// Converts one file; a warning when --partial wrote a damaged picture.
std::optional<std::string> ConvertOne(const ToolFilter& filter, const Request& request,
                                      const std::filesystem::path& inputPath,
                                      const std::filesystem::path& output, Format format,
                                      const std::string& label, bool shown) {
  const bool toFile = !IsStandardStream(output);
  if (toFile) CheckOutputPath(output, request.replacing);
  SetPictureMemory({request.memory, PictureFolder(toFile ? &output : nullptr), "--memory"});
  const InputFile input(filter, inputPath);
  if (toFile) input.RefuseAsOutput(output);
  Progress progress(label, shown);
  const meps_read_request read = ReadRequest(request, progress);
  meps_read_image image{};
  if (!request.thumbnail) {
    // What cannot be written is refused before a claim the file cannot hold.
    meps_read_request unchecked = read;
    unchecked.flags |= MEPS_READ_UNCHECKED_CLAIM;
    input.Check(meps_read_plan(input.Context(), &unchecked, &image));
    CheckBeforeImport(request, image, format);
  }
  input.Check(meps_read_plan(input.Context(), &read, &image));
  if (toFile && !request.thumbnail && WritesRowsAsTheyCome(request, image, format)) {
    WriteRowsAsTheyCome(input, read, image, format, output, request, progress);
    return std::nullopt;
  }
  DecodedPicture decoded = Decode(input, read, image);
  WriteOutput(ResizedAsAsked(std::move(decoded.picture), request), format, output, request,
              progress);
  return decoded.damage;
}

Format ParseFormat(const std::string& name) {
  const std::optional<Format> format = FormatNamed(name);
  if (!format) {
    throw UsageError("unknown --format " + name + ": use " + FormatNames());
  }
  return *format;
}

// Each output is named after its input's stem; no two inputs may share
// one, no output may be an input, and standard input cannot be told apart.
std::vector<std::filesystem::path> BatchOutputs(const ConvertOptions& options, Format format) {
  std::map<std::filesystem::path, std::filesystem::path> sources;
  std::vector<std::pair<FileIdentity, std::filesystem::path>> inputs;
  for (const std::filesystem::path& input : options.files) {
    if (IsStandardStream(input)) {
      throw UsageError("standard input (-) cannot be one of the files of --out-dir");
    }
    if (const std::optional<FileIdentity> identity = IdentityOf(input)) {
      inputs.emplace_back(*identity, input);
    }
  }
  std::vector<std::filesystem::path> outputs;
  for (const std::filesystem::path& input : options.files) {
    std::filesystem::path output = *options.outDir / input.stem();
    output += ExtensionOf(format);
    if (const auto [at, fresh] = sources.emplace(output, input); !fresh) {
      throw UsageError(at->second.string() + " and " + input.string() + " would both become " +
                       output.string());
    }
    for (const auto& [identity, name] : inputs) RefuseOutputThatIsInput(output, name, identity);
    outputs.push_back(std::move(output));
  }
  return outputs;
}

std::vector<int> ConvertInTurn(const CommonOptions& common, const ConvertOptions& options,
                               const Request& request,
                               const std::vector<std::filesystem::path>& outputs, Format format) {
  const ToolFilter filter(common.filter);
  const bool shown = Progress::Wanted(common.quiet);
  std::vector<int> statuses;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string label = "(" + std::to_string(i + 1) + "/" + std::to_string(outputs.size()) +
                              ") " + options.files[i].filename().string();
    statuses.push_back(Reporting(options.files[i], [&] {
      return ConvertOne(filter, request, options.files[i], outputs[i], format, label, shown);
    }));
  }
  return statuses;
}

// Workers as --jobs and --threads say; where they leave it, as many as
// there are cores, or files where fewer, each with a share of the cores.
WorkerShare ShareOf(const ConvertOptions& options, std::size_t files) {
  const unsigned cores = AvailableCores();
  const unsigned threads = static_cast<unsigned>(std::max(options.threads, 0));
  const std::size_t jobs =
      options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : cores / std::max(threads, 1u);
  return {std::clamp<std::size_t>(jobs, 1, files), cores, threads};
}

// Each worker's command line, with its threads and a share of --memory (the
// least it takes, 1M, at the least), so that the workers together hold no
// more.
std::vector<WorkerJob> BatchJobs(const CommonOptions& common, const ConvertOptions& options,
                                 const Request& request,
                                 const std::vector<std::filesystem::path>& outputs,
                                 const WorkerShare& share) {
  ConvertOptions worker = options;
  worker.memory = std::to_string(std::max(kLeastMemoryLimit, request.memory / share.parallel));
  std::vector<WorkerJob> jobs;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(options.files[i], error);
    const auto args = [&common, worker, input = options.files[i],
                       output = outputs[i]](unsigned threads) mutable {
      worker.threads = static_cast<int>(threads);
      return WorkerArguments(common, worker, input, output);
    };
    jobs.push_back({args, Printable(DisplayName(options.files[i])), error ? 0 : bytes});
  }
  return jobs;
}

// The status of a shell's command ended by the signal, once the workers
// have ended.
int ReportStopped(const WorkersRun& run, std::size_t files) {
  const auto converted = std::count(run.statuses.begin(), run.statuses.end(), 0);
  std::fprintf(stderr, "meps: stopped by signal %d (%s); %td of %zu files were converted\n",
               run.stoppedBy, strsignal(run.stoppedBy), converted, files);
  return 128 + run.stoppedBy;
}

int RunBatch(const CommonOptions& common, const ConvertOptions& options, const Request& request) {
  const Format format = ParseFormat(options.format.value_or("png"));
  RequireOptionsFit(request, format);
  MakeDirectory(*options.outDir);
  CheckWritableDirectory(*options.outDir);
  const std::vector<std::filesystem::path> outputs = BatchOutputs(options, format);

  std::vector<int> statuses;
  if (const WorkerShare share = ShareOf(options, outputs.size()); share.parallel > 1) {
    const WorkersRun run = RunWorkers(BatchJobs(common, options, request, outputs, share), share,
                                      Progress::Wanted(common.quiet));
    if (run.stoppedBy != 0) return ReportStopped(run, outputs.size());
    statuses = run.statuses;
  } else {
    statuses = ConvertInTurn(common, options, request, outputs, format);
  }
  const auto failed = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 0; });
  if (failed == 0) return 0;
  std::fprintf(stderr, "meps: %td of %zu files failed\n", failed, outputs.size());
  return WorstStatus(statuses);
}

// The format of FILE OUTPUT's output, which the options given must fit.
Format SingleOutputFormat(const ConvertOptions& options, const Request& request) {
  if (options.files.size() != 2) {
    throw UsageError("convert wants FILE OUTPUT, or --out-dir DIR and the files");
  }
  const std::filesystem::path& output = options.files[1];
  std::optional<Format> format =
      options.format ? ParseFormat(*options.format) : FormatOfPath(output);
  if (IsStandardStream(output)) {
    if (isatty(STDOUT_FILENO) == 1) {
      throw UsageError("standard output is a terminal: redirect it, or name an output file");
    }
    format = format.value_or(Format::Png);
  }
  if (!format) {
    throw UsageError("cannot tell the format of " + output.string() + " from its extension: use " +
                     FormatNames(".") + ", or give --format");
  }
  RequireOptionsFit(request, *format);
  return *format;
}

int RunConvert(const CommonOptions& common, const ConvertOptions& options) {
  const Request request = CheckRequest(options);
  if (options.outDir) return RunBatch(common, options, request);
  const Format format = SingleOutputFormat(options, request);
  const ToolFilter filter(common.filter);
  return Reporting(options.files[0], [&] {
    return ConvertOne(filter, request, options.files[0], options.files[1], format,
                      DisplayName(options.files[0].filename()), Progress::Wanted(common.quiet));
  });
}

struct ConvertParser {
  CLI::App* parser;
  std::shared_ptr<ConvertOptions> options;
};

ConvertParser AddConvertParser(CLI::App& program) {
  CLI::App* convert = program.add_subcommand(
      "convert",
      "Convert FILE to OUTPUT (format by extension: " + FormatNames(".") +
          "), or, with --out-dir, every FILE into DIR. FILE - reads standard input, OUTPUT - "
          "writes standard output");
  auto options = std::make_shared<ConvertOptions>();
  convert->add_option("files", options->files, "FILE OUTPUT, or the files for --out-dir")
      ->required();
  AddOptions(*convert, *options, ConvertOptionTable());
  RelateRegionOptions(*convert);
  return {convert, options};
}

// Standard input and output are the calling program's, and a batch runs
// worker processes of the meps program: both stay the command's.
void RequireOneNamedFile(const ConvertOptions& options) {
  if (options.outDir) {
    throw UsageError(
        "--out-dir converts a batch, which the meps command runs: convert one FILE "
        "to one OUTPUT here");
  }
  if (std::any_of(options.files.begin(), options.files.end(), IsStandardStream)) {
    throw UsageError("standard input and output (-) are the meps command's: name files here");
  }
}

// The command line of ConvertInProcess, parsed.
struct OneConversion {
  CommonOptions common;
  ConvertOptions options;
};

// Throws ConversionFailed in CLI11's words, as the tool prints them.
OneConversion ParseOneConversion(const std::vector<std::string>& args) {
  CLI::App program("meps");
  program.require_subcommand(1);
  program.fallthrough();
  OneConversion parsed;
  AddOptions(program, parsed.common, CommonOptionTable());
  const ConvertParser convert = AddConvertParser(program);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    program.parse(reversed);
  } catch (const CLI::ParseError& error) {
    const std::string words = error.get_exit_code() == 0
                                  ? "--help is the meps command's: run meps convert --help"
                                  : error.what();
    throw ConversionFailed(Printable(words), kExitUsage);
  }
  parsed.options = *convert.options;
  return parsed;
}

// What the options ask for, and the filter, before the file is touched.
struct CheckedConversion {
  Request request;
  Format format;
  ToolFilter filter;
};

CheckedConversion CheckOneConversion(const OneConversion& parsed) {
  RequireOneNamedFile(parsed.options);
  Request request = CheckRequest(parsed.options);
  const Format format = SingleOutputFormat(parsed.options, request);
  return {std::move(request), format, ToolFilter::OfTheReadingLibrary(parsed.common.filter)};
}

// work(), its failure as ConversionFailed against subject.
template <typename Work>
auto FailingAs(const std::string& subject, Work&& work) {
  try {
    return work();
  } catch (...) {
    const ExceptionReport report = DescribeCurrentException(subject);
    throw ConversionFailed(report.words, report.status);
  }
}

}  // namespace

ConvertedFile ConvertInProcess(const std::vector<std::string>& args) {
  // The picture memory's limit and folder and the pending output's name
  // are the process's.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
  const OneConversion parsed = ParseOneConversion(args);
  const CheckedConversion checked = FailingAs("", [&] { return CheckOneConversion(parsed); });
  const std::filesystem::path& input = parsed.options.files[0];
  const std::string name = DisplayName(input);
  const std::optional<std::string> damage = FailingAs(name, [&] {
    return ConvertOne(checked.filter, checked.request, input, parsed.options.files[1],
                      checked.format, DisplayName(input.filename()), false);
  });
  ConvertedFile converted{ExtensionOf(checked.format).substr(1), std::nullopt};
  if (damage) converted.warning = Printable(name) + ": " + Printable(*damage);
  return converted;
}

const OptionTable<ConvertOptions>& ConvertOptionTable() {
  using O = ConvertOptions;
  static const OptionTable<ConvertOptions> table = {
      {"--crop",
       "Columns L..R and rows T..B from the top, inclusive; R<=L or B<=T means the whole picture",
       &O::crop},
      {"--resample",
       "Reduce the whole picture to WxH pixels by the filter's exact decimation: rows and pixels "
       "dropped, no filtering, fast (at least 2x2, at most the picture's size)",
       &O::resample},
      {"--resize",
       "Filter the decoded picture (after --crop) to WxH pixels: area average to reduce, "
       "bilinear to enlarge; 1-bit pictures become grey",
       &O::resize},
      {"--scale", "As --resize, to the picture's size times F (such as 0.5), rounded, at least 1x1",
       &O::scale},
      {"--thumbnail", "Convert the DOS EPS preview, read by the host library's filters",
       &O::thumbnail},
      {"--out-dir", "Convert every FILE into DIR", &O::outDir, nullptr, Passing::Never},
      {"--format",
       "Output format: " + FormatNames() +
           " (default: by the output's extension; png with --out-dir or the output -)",
       &O::format, nullptr, Passing::Never},
      {"--jobs,-j",
       "Worker processes with --out-dir (at least 1; default: one a core, or a file where "
       "fewer, each with a share of the cores as its --threads)",
       &O::jobs, [](CLI::Option& option) { option.check(AtLeastOne())->needs("--out-dir"); },
       Passing::Never},
      {"--threads",
       "Threads for encoding the picture (default: the cores available, shared among a batch's "
       "workers)",
       &O::threads, [](CLI::Option& option) { option.check(AtLeastOne()); }},
      {"--memory",
       "Hold a picture larger than SIZE (such as 512M or 2G) in a temporary file in TMPDIR, else "
       "beside the output, mapped into memory (default: a quarter of the physical memory)",
       &O::memory},
      {"--sync",
       "Flush each output and its folder to disk before going on, as for archives whose sources "
       "are deleted after",
       &O::sync},
      {"--level", "PNG compression: fast, default (about libpng's size) or best", &O::level,
       [](CLI::Option& option) {
         option.check(CLI::IsMember({"fast", "default", "best"}))->default_str("default");
       }},
      {"--compression", "TIFF compression: none, lzw, deflate or zstd (default: deflate)",
       &O::compression},
      // How CMYK becomes RGB (PNG, JPEG, PPM; TIFF and PAM keep CMYK).
      {"--cmyk-profile",
       "ICC profile of the picture's CMYK, converted into sRGB (default: Ghostscript's "
       "default_cmyk.icc, the Artifex CMYK SWOP profile of libgs-common); none: 255 less the ink "
       "and black, no profile",
       &O::cmykProfile, nullptr, Passing::AsFileOrNone},
      {"--intent", "Rendering intent of --cmyk-profile, with black-point compensation", &O::intent,
       [](CLI::Option& option) {
         option.check(CLI::IsMember({"perceptual", "relative", "saturation", "absolute"}))
             ->capture_default_str();
       }},
      {"--quality", "JPEG quality, 1 to 100", &O::quality,
       [](CLI::Option& option) { option.check(CLI::Range(1, 100))->default_str("90"); }},
      {"--partial",
       "When the pixel data ends early, write the rows that arrived with the rest white, warn "
       "and exit with 1",
       &O::partial},
      {"--force,-f", "Also replace outputs that have no write permission", &O::force},
  };
  return table;
}

std::vector<std::string> WorkerArguments(const CommonOptions& common, const ConvertOptions& options,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
  CommonOptions quiet = common;
  quiet.quiet = true;
  std::vector<std::string> args = PassedOn(quiet, CommonOptionTable());
  args.emplace_back("convert");
  const std::vector<std::string> given = PassedOn(options, ConvertOptionTable());
  args.insert(args.end(), given.begin(), given.end());
  args.insert(args.end(), {"--", input.string(), output.string()});
  return args;
}

Command AddConvert(CLI::App& program, const CommonOptions& common) {
  const ConvertParser convert = AddConvertParser(program);
  return {convert.parser,
          [options = convert.options, &common] { return RunConvert(common, *options); }};
}

}  // namespace meps
