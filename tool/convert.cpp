// meps convert: one file to a picture file, or a batch into a folder.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool/arguments.h"
#include "tool/batch.h"
#include "tool/colour.h"
#include "tool/commands.h"
#include "tool/eps_input.h"
#include "tool/errors.h"
#include "tool/extras_block.h"
#include "tool/filter_host.h"
#include "tool/header_checks.h"
#include "tool/image_writers.h"
#include "tool/output_file.h"
#include "tool/parallel.h"
#include "tool/picture_import.h"
#include "tool/pixel_buffer.h"
#include "tool/progress.h"
#include "tool/reporting.h"
#include "tool/resize.h"
#include "tool/sub_byte_rows.h"
#include "tool/tiff_writer.h"

namespace meps {

namespace {

// What convert was asked for, checked before any file is touched.
struct Request {
  std::optional<RECT> crop;
  std::optional<Size> resample;
  std::optional<ResizeTarget> resize;
  bool thumbnail = false;
  bool partial = false;
  Replacing replacing;
  unsigned threads = 1;
  std::size_t memory = 0;  // the picture's bytes held in memory at most
  Flush flush = Flush::None;
  CompressionLevel level = CompressionLevel::Default;
  std::optional<TiffCompression> tiffCompression;  // given, for TIFF only
  CmykConversion cmyk;
  int quality = 90;
};

// How message 1 goes out, and the size of what comes back.
struct Plan {
  uint32_t flags = 0;
  RECT rect{};
  int32_t width = 0;
  int32_t height = 0;
  bool crop = false;
  int32_t leadingPixels = 0;  // the filter delivers them before the crop's left edge
};

// A picture, and what was wrong with the import when --partial kept it.
struct Imported {
  Picture picture;
  std::optional<std::string> damage;
};

// A plain import of the whole picture with the rows thrown away, to learn
// after which row the data ends: a cropped or resampled import cannot
// tell, since it skips or drops rows.
int32_t RowsBeforeTheDataEnds(const FilterLibrary& filter, const EpsInput& input) {
  FilterSession session(filter, input);
  session.ReadHeader();
  return session.Import(0, {}, nullptr, nullptr).rows;
}

std::string DescribeDataEnd(int32_t rows, int32_t of, const EpsInput& input) {
  const std::string hint = DataEndHint(input);
  if (rows == 0) return "the pixel data is missing or ends before its first row" + hint;
  return "the pixel data ends early after row " + std::to_string(rows) + " of " +
         std::to_string(of) + hint;
}

std::string DescribeImportFailure(const FilterLibrary& filter, const ImportOutcome& outcome,
                                  const Plan& plan, const Header& header, const EpsInput& input) {
  const uint32_t code = outcome.errorCode;
  // The header was read by then: this is the resampled import's missing
  // data.
  if (code == errorNotMosaicWerk) return WithCode("the pixel data cannot be found", code);
  if (code != 0) return DescribeHeaderError(code, input);
  const bool whole = plan.flags == 0 && !plan.crop;
  return DescribeDataEnd(whole ? outcome.rows : RowsBeforeTheDataEnds(filter, input), header.height,
                         input);
}

std::string DescribeThumbnailFailure(const ImportOutcome& outcome, const EpsInput& input) {
  switch (outcome.errorCode) {
    case errorUnsupported:
      return WithCode("the preview cannot be read", outcome.errorCode);
    case errorIncomplete:
      return WithCode("the host library gave no record for the preview", outcome.errorCode);
    case 0:
      return "the thumbnail import failed (no code given)";
    default:
      break;
  }
  return DescribeHeaderError(outcome.errorCode, input);
}

TiffCompression ParseTiffCompression(const std::string& name) {
  const std::optional<TiffCompression> compression = TiffCompressionNamed(name);
  if (!compression) {
    throw UsageError("unknown --compression " + name + ": use none, lzw, deflate or zstd");
  }
  RequireTiffCodec(*compression);
  return *compression;
}

// Only TIFF offers a choice of compression.
void RequireCompressionFits(const Request& request, Format format) {
  if (request.tiffCompression && format != Format::Tiff) {
    throw UsageError("--compression is for TIFF output, not " + std::string(ExtensionOf(format)));
  }
}

Request CheckRequest(const ConvertOptions& options) {
  Request request;
  if (options.crop) request.crop = ParseCrop(*options.crop);
  if (options.resample) request.resample = ParseSize(*options.resample);
  if (options.resize) request.resize = ParseResize(*options.resize);
  if (options.scale) request.resize = ParseScale(*options.scale);
  request.thumbnail = options.thumbnail;
  request.partial = options.partial;
  request.replacing.force = options.force;
  request.threads = options.threads > 0 ? static_cast<unsigned>(options.threads) : AvailableCores();
  request.memory = options.memory ? ParseMemorySize(*options.memory) : DefaultMemoryLimit();
  request.flush = options.sync ? Flush::ToDisk : Flush::None;
  request.level = options.level == "fast"   ? CompressionLevel::Fast
                  : options.level == "best" ? CompressionLevel::Best
                                            : CompressionLevel::Default;
  if (options.compression) request.tiffCompression = ParseTiffCompression(*options.compression);
  request.cmyk = CmykConversion(options.cmykProfile, IntentNamed(options.intent).value());
  request.quality = options.quality;
  return request;
}

Plan PlanImport(const Request& request, const Header& header) {
  Plan plan{0, {}, header.width, header.height, false};
  if (request.crop) {
    if (const std::optional<Area> area = CropArea(*request.crop, header.width, header.height)) {
      const int32_t left = ByteAlignedLeft(area->left, header.bitsPerPixel);
      plan.rect = {left, area->top, area->right, area->bottom};
      plan.leadingPixels = area->left - left;
      plan.width = area->Width();
      plan.height = area->Height();
      plan.crop = true;
    }
  } else if (request.resample) {
    const Size size = *request.resample;
    RequireResamplable(header.bitsPerPixel);
    if (size.width > header.width || size.height > header.height) {
      throw UsageError("--resample " + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + " is larger than the " +
                       std::to_string(header.width) + " x " + std::to_string(header.height) +
                       " picture: the filter only reduces");
    }
    plan = {flagResample, {0, 0, size.width - 1, size.height - 1}, size.width, size.height, false};
  }
  return plan;
}

// The rows of one import, as the picture takes them.
struct PictureRows {
  PictureRows(const Header& header, const Plan& plan, bool whiteRows)
      : assembler(header, plan.width, plan.height, whiteRows),
        trimmer(assembler, header.bitsPerPixel, plan.leadingPixels) {}
  PictureAssembler assembler;
  LeadingPixelTrimmer trimmer;
};

bool HasDuotoneBlock(const FilterSession& session) {
  const uint8_t* block = session.ExtrasBlock();
  return block != nullptr && ParseExtras(ExtrasBytes(block)).duotone.has_value();
}

// The filter counts a crop's rows from the first data row up, taking it as
// the bottom row; but a file with a duotone block holds its rows from the
// top down (the filter then reverses the row indices), so there the crop
// must be asked for upside down to get the rows meant.
RECT UpsideDown(const RECT& rect, int32_t height) {
  return {rect.left, height - 1 - rect.bottom, rect.right, height - 1 - rect.top};
}

bool NeedsUpsideDownCrop(const Plan& plan, const Header& header, const FilterSession& session) {
  return plan.crop && plan.rect.top != header.height - 1 - plan.rect.bottom &&
         HasDuotoneBlock(session);
}

Imported ImportPicture(const FilterLibrary& filter, FilterSession& session, const Header& header,
                       const Plan& plan, const EpsInput& input, const Request& request,
                       Progress& progress) {
  auto rows = std::make_unique<PictureRows>(header, plan, request.partial);
  ImportOutcome outcome = session.Import(plan.flags, plan.rect, &rows->trimmer, &progress);
  // Whether the rows stand top down is known only once an import has read
  // the extras, so a crop of such a file is read again.
  std::optional<FilterSession> again;
  if (NeedsUpsideDownCrop(plan, header, session)) {
    again.emplace(filter, input);
    again->ReadHeader();
    rows = std::make_unique<PictureRows>(header, plan, request.partial);
    progress.Phase("reading again");
    outcome =
        again->Import(plan.flags, UpsideDown(plan.rect, header.height), &rows->trimmer, &progress);
  }
  Imported imported;
  if (outcome.ok) {
    imported.picture = rows->assembler.Take();
  } else {
    const std::string failure = DescribeImportFailure(filter, outcome, plan, header, input);
    if (!request.partial || outcome.errorCode != 0) throw Failure(failure);
    const int32_t missing = rows->assembler.MissingRows();
    imported.damage = failure + "; its " + std::to_string(missing) + " missing row" +
                      (missing == 1 ? " is" : "s are") + " white";
    imported.picture = rows->assembler.TakeAsItStands();
  }
  if (plan.flags == flagResample) {
    imported.picture.xResolution = ScaledResolution(header.xResolution, plan.width, header.width);
    imported.picture.yResolution = ScaledResolution(header.yResolution, plan.height, header.height);
  }
  return imported;
}

Picture ImportThumbnail(FilterSession& session, const Header& header, const EpsInput& input) {
  const ImportOutcome outcome = session.Import(flagThumbnail, {}, nullptr, nullptr);
  if (!outcome.ok) throw Failure(DescribeThumbnailFailure(outcome, input));
  Picture picture = TakeThumbnail(session.TakeImportResult());
  picture.xResolution = header.xResolution;
  picture.yResolution = header.yResolution;
  return picture;
}

bool IsStandardStream(const std::filesystem::path& path) {
  return path == kStandardInput;
}

// The profiles are read only for a CMYK picture that becomes RGB.
WriteOptions WriteOptionsFor(const Picture& picture, Format format, const Request& request,
                             Progress& progress) {
  WriteOptions options{&progress, request.threads, request.level};
  if (request.tiffCompression) options.tiffCompression = *request.tiffCompression;
  options.quality = request.quality;
  if (picture.kind == PixelKind::Cmyk && StoredKind(format, picture.kind) == PixelKind::Rgb) {
    options.cmykToRgb = request.cmyk.Transform();
  }
  return options;
}

// Takes the picture over, so that a conversion for the format can reuse it.
void WriteOutput(Picture picture, Format format, const std::filesystem::path& output,
                 const Request& request, Progress& progress) {
  progress.Phase("writing " + ExtensionOf(format).substr(1));
  const WriteOptions options = WriteOptionsFor(picture, format, request, progress);
  if (IsStandardStream(output)) {
    WritePicture(std::move(picture), format, STDOUT_FILENO, "standard output", options);
    return;
  }
  OutputFile out(output, request.replacing);
  WritePicture(std::move(picture), format, out.Descriptor(), output, options);
  out.Commit(request.flush);
}

// What can be refused before the rows are read: a resized size out of
// bounds, an output that cannot hold the kind. A thumbnail's size and kind
// are known only once it is read.
void CheckBeforeImport(const Request& request, const Plan& plan, PixelKind delivered,
                       Format format) {
  if (request.resize) static_cast<void>(request.resize->For(plan.width, plan.height));
  RequireStorable(format, request.resize ? ResizedKind(delivered) : delivered);
}

// Takes the picture over: it is the largest thing the tool holds.
Picture ResizedAsAsked(Picture picture, const Request& request) {
  if (!request.resize) return picture;
  const Size size = request.resize->For(picture.width, picture.height);
  return Resized(picture, size.width, size.height);
}

// Converts one file; a warning when --partial wrote a damaged picture.
std::optional<std::string> ConvertOne(const FilterLibrary& filter, const Request& request,
                                      const std::filesystem::path& inputPath,
                                      const std::filesystem::path& output, Format format,
                                      const std::string& label, bool shown) {
  const bool toFile = !IsStandardStream(output);
  if (toFile) CheckOutputPath(output, request.replacing);
  SetPictureMemory({request.memory, PictureFolder(toFile ? &output : nullptr)});
  const EpsInput input(inputPath);
  if (toFile) RefuseOutputThatIsInput(output, input.DisplayName(), input.Identity());
  if (request.thumbnail && input.GetPreview().kind == PreviewNone) {
    throw Failure("it has no preview to make a thumbnail from");
  }
  FilterSession session(filter, input);
  const Header header = session.ReadHeader(request.thumbnail ? flagThumbnail : 0);
  Progress progress(label, shown);
  if (request.thumbnail) {
    WriteOutput(ResizedAsAsked(ImportThumbnail(session, header, input), request), format, output,
                request, progress);
    return std::nullopt;
  }
  CheckPictureHeader(header);
  const Plan plan = PlanImport(request, header);
  CheckBeforeImport(request, plan, DeliveredKind(header), format);
  CheckClaimFitsFile(header, input.Size(), request.partial);
  Imported imported = ImportPicture(filter, session, header, plan, input, request, progress);
  WriteOutput(ResizedAsAsked(std::move(imported.picture), request), format, output, request,
              progress);
  return imported.damage;
}

Format ParseFormat(const std::string& name) {
  const std::optional<Format> format = FormatNamed(name);
  if (!format) {
    throw UsageError("unknown --format " + name + ": use " + FormatNames());
  }
  return *format;
}

std::vector<std::string> WorkerArguments(const CommonOptions& common, const ConvertOptions& options,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
  std::vector<std::string> args;
  if (common.filter) args.insert(args.end(), {"--filter", absolute(*common.filter).string()});
  args.insert(args.end(), {"--quiet", "convert"});
  if (options.crop) args.insert(args.end(), {"--crop", *options.crop});
  if (options.resample) args.insert(args.end(), {"--resample", *options.resample});
  if (options.resize) args.insert(args.end(), {"--resize", *options.resize});
  if (options.scale) args.insert(args.end(), {"--scale", *options.scale});
  if (options.thumbnail) args.emplace_back("--thumbnail");
  if (options.partial) args.emplace_back("--partial");
  if (options.force) args.emplace_back("--force");
  if (options.threads > 0) args.insert(args.end(), {"--threads", std::to_string(options.threads)});
  if (options.memory) args.insert(args.end(), {"--memory", *options.memory});
  if (options.sync) args.emplace_back("--sync");
  args.insert(args.end(), {"--level", options.level});
  if (options.compression) args.insert(args.end(), {"--compression", *options.compression});
  if (options.cmykProfile) {
    const std::string& profile = *options.cmykProfile;
    const std::string given =
        profile == "none" ? profile : std::filesystem::absolute(profile).string();
    args.insert(args.end(), {"--cmyk-profile", given});
  }
  args.insert(args.end(),
              {"--intent", options.intent, "--quality", std::to_string(options.quality)});
  args.insert(args.end(), {"--", input.string(), output.string()});
  return args;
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
  const FilterLibrary filter(common.filter);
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

int RunBatch(const CommonOptions& common, const ConvertOptions& options, const Request& request) {
  const Format format = ParseFormat(options.format.value_or("png"));
  RequireCompressionFits(request, format);
  MakeDirectory(*options.outDir);
  CheckWritableDirectory(*options.outDir);
  const std::vector<std::filesystem::path> outputs = BatchOutputs(options, format);

  std::vector<int> statuses;
  if (options.jobs > 1) {
    std::vector<WorkerJob> jobs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      jobs.push_back({WorkerArguments(common, options, options.files[i], outputs[i]),
                      DisplayName(options.files[i])});
    }
    statuses = RunWorkers(jobs, options.jobs, Progress::Wanted(common.quiet));
  } else {
    statuses = ConvertInTurn(common, options, request, outputs, format);
  }
  const auto failed = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 0; });
  if (failed == 0) return 0;
  std::fprintf(stderr, "meps: %td of %zu files failed\n", failed, outputs.size());
  return WorstStatus(statuses);
}

}  // namespace

int RunConvert(const CommonOptions& common, const ConvertOptions& options) {
  const Request request = CheckRequest(options);
  if (options.outDir) return RunBatch(common, options, request);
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
  RequireCompressionFits(request, *format);
  const FilterLibrary filter(common.filter);
  return Reporting(options.files[0], [&] {
    return ConvertOne(filter, request, options.files[0], output, *format,
                      DisplayName(options.files[0].filename()), Progress::Wanted(common.quiet));
  });
}

}  // namespace meps
