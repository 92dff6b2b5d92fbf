/*
 * Carries out the info, convert and extras commands on EPS files and returns their exit status.
 * Convert turns its options into a Request, combines that with the file's Header into a Plan,
 * collects the imported rows through PictureRows, then resizes and writes the picture. Each
 * FilterSession here reads the header before it imports, and its extras block is looked at only
 * after an import. Failures with a file travel as exceptions up to Reporting, which prints them
 * and turns them into a status, so that one bad file does not stop the others.
 */
#include "tool/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "tool/arguments.h"
#include "tool/batch.h"
#include "tool/eps_input.h"
#include "tool/errors.h"
#include "tool/extras_block.h"
#include "tool/filter_host.h"
#include "tool/header_checks.h"
#include "tool/image_writers.h"
#include "tool/output_file.h"
#include "tool/page_placement.h"
#include "tool/picture_import.h"
#include "tool/progress.h"
#include "tool/resize.h"
#include "tool/sub_byte_rows.h"

namespace meps {

namespace {

// What convert was asked for, checked before any file is touched.
struct Request {
  // The edges as typed; PlanImport fits them to the picture once the header is known.
  std::optional<RECT> crop;
  std::optional<Size> resample;
  // Filled by --resize or --scale, and applied to the picture after the import, unlike resample,
  // which the filter does itself.
  std::optional<ResizeTarget> resize;
  bool thumbnail = false;
  bool partial = false;
  Replacing replacing;
};

// How message 1 goes out, and the size of what comes back.
struct Plan {
  // 0 for a whole or cropped picture, flagResample for a resampled one.
  uint32_t flags = 0;
  // Right and bottom are inclusive, so a 640 x 480 target is {0, 0, 639, 479}. All zero asks for
  // the whole picture.
  RECT rect{};
  // The size of the finished picture: the leading pixels of a crop are not counted in it.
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

// When a number of text is too large for 32 bits, says so.
void RefuseNumberOutOfRange(std::string_view option, std::string_view text) {
  if (const std::optional<std::string_view> number = NumberOutOfRange(text)) {
    throw UsageError(std::string(option) + " " + std::string(text) + ": " + std::string(*number) +
                     " is out of range (" + std::to_string(INT32_MIN) + " to " +
                     std::to_string(INT32_MAX) + ")");
  }
}

double Dpi(int32_t pixelsPerKilometre) {
  // An inch is 0.0254 metres and a kilometre 1000 metres: 2834646 pixels per kilometre come to
  // about 72 dpi.
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

// To a thousandth, as a number worth reading.
double RoundedDpi(int32_t pixelsPerKilometre) {
  return std::round(Dpi(pixelsPerKilometre) * 1000.0) / 1000.0;
}

// A plain import of the whole picture with the rows thrown away, to learn
// after which row the data ends: a cropped or resampled import cannot
// tell, since it skips or drops rows.
int32_t RowsBeforeTheDataEnds(const FilterLibrary& filter, const EpsInput& input) {
  // A session of its own, because the caller's has already run its import. The row count is used
  // whether or not this import succeeds.
  FilterSession session(filter, input);
  session.ReadHeader();
  return session.Import(0, {}, nullptr, nullptr).rows;
}

std::string DescribeDataEnd(int32_t rows, int32_t of, const EpsInput& input) {
  const std::string hint = DataEndHint(input);
  // No rows at all gets its own wording, since "after row 0" would hide that the data may be
  // missing altogether.
  if (rows == 0) return "the pixel data is missing or ends before its first row" + hint;
  return "the pixel data ends early after row " + std::to_string(rows) + " of " +
         std::to_string(of) + hint;
}

std::string DescribeImportFailure(const FilterLibrary& filter, const ImportOutcome& outcome,
                                  const Plan& plan, const Header& header, const EpsInput& input) {
  // A code of 0 on a failed import means that the rows ran out, so the filter's codes are dealt
  // with first and what remains is described by the row count.
  const uint32_t code = outcome.errorCode;
  // The header was read by then: 7 is the resampled import's missing data.
  if (code == 7) return "the pixel data cannot be found (code 7)";
  if (code != 0) return DescribeHeaderError(code, input);
  // Only an import of the whole picture counts its rows in a way that can be reported. For a crop
  // or a resampling the file is read a second time, which happens on this failure path alone.
  const bool whole = plan.flags == 0 && !plan.crop;
  return DescribeDataEnd(whole ? outcome.rows : RowsBeforeTheDataEnds(filter, input), header.height,
                         input);
}

std::string DescribeThumbnailFailure(const ImportOutcome& outcome, const EpsInput& input) {
  // These codes have a meaning of their own in a thumbnail import; the others are worded as header
  // errors.
  switch (outcome.errorCode) {
    case 6:
      return "the preview cannot be read (code 6)";
    case 2:
      return "the host library gave no record for the preview (code 2)";
    case 0:
      return "the thumbnail import failed (no code given)";
    default:
      break;
  }
  return DescribeHeaderError(outcome.errorCode, input);
}

Request CheckRequest(const ConvertOptions& options) {
  Request request;
  // The parsers throw UsageError, so a malformed option ends the command here, before the filter
  // is loaded. When both a size and a scale are set, the scale replaces the size.
  if (options.crop) request.crop = ParseCrop(*options.crop);
  if (options.resample) request.resample = ParseSize(*options.resample);
  if (options.resize) request.resize = ParseResize(*options.resize);
  if (options.scale) request.resize = ParseScale(*options.scale);
  request.thumbnail = options.thumbnail;
  request.partial = options.partial;
  request.replacing.force = options.force;
  return request;
}

Plan PlanImport(const Request& request, const Header& header) {
  // Starts as the plan for the whole picture, which also stands when CropArea yields no area. A
  // crop takes precedence over a resampling.
  Plan plan{0, {}, header.width, header.height, false};
  if (request.crop) {
    if (const std::optional<Area> area = CropArea(*request.crop, header.width, header.height)) {
      // Pixels of less than a byte can only be cut at a byte boundary, so the import may begin
      // further left than asked. If a left edge of 13 at 1 bit per pixel is moved to 8,
      // leadingPixels is 5, and the trimmer takes those 5 off each row.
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
    // This can be judged only now, with the header at hand. A target equal to the picture in
    // either direction is allowed.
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
  // Rows go from the filter to the trimmer, which cuts the leading pixels, and on to the
  // assembler, which builds the picture. The trimmer is constructed on the assembler, and members
  // are initialised in the order they are declared, so assembler must stay declared first.
  PictureRows(const Header& header, const Plan& plan, bool whiteRows)
      : assembler(header, plan.width, plan.height, whiteRows),
        trimmer(assembler, header.bitsPerPixel, plan.leadingPixels) {}
  PictureAssembler assembler;
  LeadingPixelTrimmer trimmer;
};

bool HasDuotoneBlock(const FilterSession& session) {
  // Without a block this is false, so the answer means something only after an import has run on
  // the session.
  const uint8_t* block = session.ExtrasBlock();
  return block != nullptr && ParseExtras(ExtrasBytes(block)).duotone.has_value();
}

// The filter counts a crop's rows from the first data row up, taking it as
// the bottom row; but a file with a duotone block holds its rows from the
// top down (the filter then reverses the row indices), so there the crop
// must be asked for upside down to get the rows meant.
RECT UpsideDown(const RECT& rect, int32_t height) {
  // Both edges are inclusive, hence the 1: in a picture 100 rows high, rows 10 to 29 become rows
  // 70 to 89. Top and bottom change places so that top stays the smaller, and doing it twice gives
  // the first rectangle back.
  return {rect.left, height - 1 - rect.bottom, rect.right, height - 1 - rect.top};
}

bool NeedsUpsideDownCrop(const Plan& plan, const Header& header, const FilterSession& session) {
  // A crop centred in the height is its own mirror image: of 100 rows, 20 to 79 map to 20 to 79,
  // and a second reading would bring the same rows. This comparison comes first and saves parsing
  // the extras.
  return plan.crop && plan.rect.top != header.height - 1 - plan.rect.bottom &&
         HasDuotoneBlock(session);
}

Imported ImportPicture(const FilterLibrary& filter, FilterSession& session, const Header& header,
                       const Plan& plan, const EpsInput& input, const Request& request,
                       Progress& progress) {
  // Held by pointer so that a second import can start with fresh rows. With --partial the
  // assembler is told to keep white rows for those that never arrive.
  auto rows = std::make_unique<PictureRows>(header, plan, request.partial);
  ImportOutcome outcome = session.Import(plan.flags, plan.rect, &rows->trimmer, &progress);
  // Whether the rows stand top down is known only once an import has read
  // the extras, so a crop of such a file is read again.
  std::optional<FilterSession> again;
  if (NeedsUpsideDownCrop(plan, header, session)) {
    // The second session starts from the header like the first. The rows of the first import are
    // dropped, and its outcome is overwritten, so success or failure is judged by the second
    // reading alone.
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
    // --partial forgives only data that ends early, which carries no error code. A failure with a
    // code is thrown even then, since it is not about missing rows.
    if (!request.partial || outcome.errorCode != 0) throw Failure(failure);
    // Counted before the assembler gives its picture away.
    const int32_t missing = rows->assembler.MissingRows();
    imported.damage = failure + "; its " + std::to_string(missing) + " missing row" +
                      (missing == 1 ? " is" : "s are") + " white";
    imported.picture = rows->assembler.TakeAsItStands();
  }
  // Fewer pixels now cover the same area of the page, so the resolution is scaled by the new side
  // over the old one. A crop keeps the header's resolution, as its pixels are not changed in size.
  if (plan.flags == flagResample) {
    imported.picture.xResolution = ScaledResolution(header.xResolution, plan.width, header.width);
    imported.picture.yResolution = ScaledResolution(header.yResolution, plan.height, header.height);
  }
  return imported;
}

Picture ImportThumbnail(FilterSession& session, const Header& header, const EpsInput& input) {
  // No row receiver is passed: a thumbnail comes back as the session's import result, not row by
  // row.
  const ImportOutcome outcome = session.Import(flagThumbnail, {}, nullptr, nullptr);
  if (!outcome.ok) throw Failure(DescribeThumbnailFailure(outcome, input));
  // TakeThumbnail makes the picture from the result; the resolution is set afterwards from the
  // header, which ConvertOne read with flagThumbnail as well.
  Picture picture = TakeThumbnail(session.TakeImportResult());
  picture.xResolution = header.xResolution;
  picture.yResolution = header.yResolution;
  return picture;
}

// The extras block is attached before any row is read, so an import of
// the first two data rows brings it as well as a whole one would; it
// comes even when the pixel data is cut short after it.
Extras ImportExtras(FilterSession& session, const Header& header) {
  // The filter takes the first data row as the bottom one, so the first two rows are the last two
  // of the rectangle: for a height of 100, rows 98 and 99. The edges are inclusive, and the span
  // is two pixels each way because the filter treats a span of one as empty.
  const RECT firstRows = {0, header.height - 2, 1, header.height - 1};
  // The outcome is left unread: the presence of the block decides what is returned, and no block
  // gives an empty Extras.
  session.Import(0, firstRows, nullptr, nullptr);
  const uint8_t* block = session.ExtrasBlock();
  return block != nullptr ? ParseExtras(ExtrasBytes(block)) : Extras{};
}

std::string_view FormatLabel(Format format) {
  // Drops the dot that begins the extension: ".png" becomes "png".
  return ExtensionOf(format).substr(1);
}

bool IsStandardStream(const std::filesystem::path& path) {
  // The same word stands for standard input among the inputs and for standard output as an output.
  return path == kStandardInput;
}

void WriteOutput(const Picture& picture, Format format, const std::filesystem::path& output,
                 const Request& request, Progress& progress) {
  progress.Phase("writing " + std::string(FormatLabel(format)));
  if (IsStandardStream(output)) {
    // Goes straight to the descriptor. There is nothing to commit, so what was written before a
    // failure has already left.
    WritePicture(picture, format, STDOUT_FILENO, "standard output", &progress);
    return;
  }
  OutputFile out(output, request.replacing);
  WritePicture(picture, format, out.Descriptor(), output, &progress);
  // Reached only when WritePicture has not thrown, so an incomplete picture is never committed.
  out.Commit();
}

// What can be refused before the rows are read: a resized size out of
// bounds, an output that cannot hold the kind. A thumbnail's size and kind
// are known only once it is read.
void CheckBeforeImport(const Request& request, const Plan& plan, PixelKind delivered,
                       Format format) {
  // Called only for the UsageError it may throw; the size itself is worked out again from the
  // finished picture in ResizedAsAsked.
  if (request.resize) static_cast<void>(request.resize->For(plan.width, plan.height));
  RequireStorable(format, request.resize ? ResizedKind(delivered) : delivered);
}

Picture ResizedAsAsked(Picture picture, const Request& request) {
  if (!request.resize) return picture;
  // The factor applies to the picture as cropped or resampled, not to the one in the file: a crop
  // of 200 x 100 with --scale 0.5 becomes 100 x 50.
  const Size size = request.resize->For(picture.width, picture.height);
  return Resized(picture, size.width, size.height);
}

// Converts one file; a warning when --partial wrote a damaged picture.
std::optional<std::string> ConvertOne(const FilterLibrary& filter, const Request& request,
                                      const std::filesystem::path& inputPath,
                                      const std::filesystem::path& output, Format format,
                                      const std::string& label, bool shown) {
  const bool toFile = !IsStandardStream(output);
  // The output path is checked before the input is opened. The check that the two are not the same
  // file has to wait for the input's identity, and both come before the import, so a refusal costs
  // no long reading.
  if (toFile) CheckOutputPath(output, request.replacing);
  const EpsInput input(inputPath);
  if (toFile) RefuseOutputThatIsInput(output, input.DisplayName(), input.Identity());
  if (request.thumbnail && input.GetPreview().kind == PreviewKind::None) {
    throw Failure("it has no preview to make a thumbnail from");
  }
  FilterSession session(filter, input);
  const Header header = session.ReadHeader(request.thumbnail ? flagThumbnail : 0);
  Progress progress(label, shown);
  // A thumbnail takes its own way out: no Plan is made, so crop, resample and partial have no
  // effect on it, and only a resize is applied.
  if (request.thumbnail) {
    WriteOutput(ResizedAsAsked(ImportThumbnail(session, header, input), request), format, output,
                request, progress);
    return std::nullopt;
  }
  // The header must pass before PlanImport and the checks after it calculate with its size and
  // depth.
  CheckPictureHeader(header);
  const Plan plan = PlanImport(request, header);
  CheckBeforeImport(request, plan, DeliveredKind(header), format);
  CheckClaimFitsFile(header, input.Size(), request.partial);
  const Imported imported = ImportPicture(filter, session, header, plan, input, request, progress);
  WriteOutput(ResizedAsAsked(imported.picture, request), format, output, request, progress);
  // Returned only after the picture has been written, so a damaged picture that --partial kept is
  // on disk when the warning is printed.
  return imported.damage;
}

// Runs work; a failure or warning is reported against file and gives its
// status.
template <typename Work>
int Reporting(const std::filesystem::path& file, Work&& work) {
  const std::string name = DisplayName(file);
  try {
    // A warning gives the failure status although the output exists, so that scripts notice a
    // picture with missing rows.
    if (const std::optional<std::string> warning = work()) {
      std::fprintf(stderr, "meps: %s: %s\n", name.c_str(), warning->c_str());
      return kExitFailure;
    }
    return 0;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "meps: %s: %s\n", name.c_str(), error.what());
    return kExitUsage;
  } catch (const Failure& error) {
    std::fprintf(stderr, "meps: %s: %s\n", name.c_str(), error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "meps: %s: out of memory\n", name.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "meps: %s: %s\n", name.c_str(), error.what());
  }
  return kExitFailure;
}

// A refusal of arguments (2) outweighs a failing file (1), so that one
// refusal gives one status, alone or in a batch.
int WorstStatus(const std::vector<int>& statuses) {
  // max_element of an empty range gives its end, which must not be read, hence the test. Statuses
  // 0, 2 and 1 together give 2.
  return statuses.empty() ? 0 : *std::max_element(statuses.begin(), statuses.end());
}

Format ParseFormat(const std::string& name) {
  const std::optional<Format> format = FormatNamed(name);
  if (!format) {
    throw UsageError("unknown --format " + name + ": use png, tif, tiff, pbm, pgm, ppm or pam");
  }
  return *format;
}

std::vector<std::string> WorkerArguments(const CommonOptions& common, const ConvertOptions& options,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
  std::vector<std::string> args;
  if (common.filter) args.insert(args.end(), {"--filter", absolute(*common.filter).string()});
  // --quiet keeps the worker from drawing progress of its own over that of the batch.
  args.insert(args.end(), {"--quiet", "convert"});
  if (options.crop) args.insert(args.end(), {"--crop", *options.crop});
  if (options.resample) args.insert(args.end(), {"--resample", *options.resample});
  if (options.resize) args.insert(args.end(), {"--resize", *options.resize});
  if (options.scale) args.insert(args.end(), {"--scale", *options.scale});
  if (options.thumbnail) args.emplace_back("--thumbnail");
  if (options.partial) args.emplace_back("--partial");
  if (options.force) args.emplace_back("--force");
  // The two dashes end the options, so a file name that begins with a dash is still taken as a
  // file. No format is passed on: the worker tells it from the extension that BatchOutputs gave
  // the output.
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
    // All identities are gathered before the first output is named, because an output may turn out
    // to be an input that stands later in the list. An input without an identity is passed over
    // here and left to fail in its own conversion.
    if (const std::optional<FileIdentity> identity = IdentityOf(input)) {
      inputs.emplace_back(*identity, input);
    }
  }
  std::vector<std::filesystem::path> outputs;
  for (const std::filesystem::path& input : options.files) {
    // With --out-dir out and PNG, a/logo.v2.eps becomes out/logo.v2.png. The extension is
    // appended, not replaced, since replacing it would take .v2 for the old one and cut it off.
    std::filesystem::path output = *options.outDir / input.stem();
    output += ExtensionOf(format);
    // emplace leaves an existing entry alone and returns it, so the message can name the earlier
    // input: a/logo.eps and b/logo.eps clash, as both become out/logo.png.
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
  // One filter library serves all the files, while ConvertOne opens a new session for each.
  const FilterLibrary filter(common.filter);
  const bool shown = Progress::Wanted(common.quiet);
  std::vector<int> statuses;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string label = "(" + std::to_string(i + 1) + "/" + std::to_string(outputs.size()) +
                              ") " + options.files[i].filename().string();
    // A failure is reported and becomes that file's status, and the loop goes on, so statuses has
    // one entry per file in the order given.
    statuses.push_back(Reporting(options.files[i], [&] {
      return ConvertOne(filter, request, options.files[i], outputs[i], format, label, shown);
    }));
  }
  return statuses;
}

int RunBatch(const CommonOptions& common, const ConvertOptions& options, const Request& request) {
  // The format, the directory and the output names are settled outside Reporting, so a problem
  // with any of them ends the batch before the first file is converted.
  const Format format = ParseFormat(options.format.value_or("png"));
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
  // Files written with a warning count as failed too, since their status is not 0.
  const auto failed = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 0; });
  if (failed == 0) return 0;
  std::fprintf(stderr, "meps: %td of %zu files failed\n", failed, outputs.size());
  return WorstStatus(statuses);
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
    // DeliveredKind throws for a picture the tool cannot convert. That is caught here so that info
    // can still describe such a file.
    return std::string(KindName(DeliveredKind(header)));
  } catch (const Failure&) {
    return "not written by this tool";
  }
}

// What a preview line adds in parentheses: which preview thumbnails come
// from when there is a choice, and whether its bytes are all there.
std::string PreviewNotes(const EpsInput& input, const Preview& preview) {
  std::vector<std::string> notes;
  // The note is worth giving only when there is more than one preview; the chosen one is
  // recognised by its kind.
  if (input.Previews().size() > 1 && preview.kind == input.GetPreview().kind) {
    notes.emplace_back("thumbnails use this one");
  }
  if (input.PastTheEnd(preview)) notes.emplace_back("past the end of the file");
  std::string text;
  // The first note opens the parenthesis and later ones follow a semicolon, as in " (thumbnails
  // use this one; past the end of the file)". Without notes the text stays empty and gets no
  // closing parenthesis.
  for (const std::string& note : notes) text += (text.empty() ? " (" : "; ") + note;
  return text.empty() ? text : text + ")";
}

nlohmann::ordered_json PreviewJson(const EpsInput& input, const Preview& preview) {
  nlohmann::ordered_json json = {{"kind", PreviewName(preview.kind)}};
  // Without a preview the object holds nothing but its kind, so readers must not count on an
  // offset or length.
  if (preview.kind == PreviewKind::None) return json;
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
  // No value means that the extras were not asked for, which differs from extras that were read
  // and hold neither part: those are printed as none.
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
    // With its default error handler dump throws a type_error on bytes that are not valid UTF-8,
    // which makes it the test; the text it makes is thrown away.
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
    // char may be signed, so a byte such as 0xE9 could be negative and index outside the digits.
    // As uint8_t it gives 14 and 9, "e9".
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
  // Begun with the name alone so that fileBytes, when needed, comes right after it: ordered_json
  // keeps keys in the order they were added.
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
  // The two keys are left out when the extras were not asked for, and are null when they were read
  // but the file has none.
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

std::string JsonText(const nlohmann::ordered_json& json, int indent) {
  // An indent of -1 puts everything on one line. Bytes that are not UTF-8 are replaced instead of
  // throwing, so a strange file name or caption cannot make the output fail; other characters are
  // kept unescaped.
  return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  OutputFile out(path);
  for (std::size_t done = 0; done < bytes.size();) {
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of 0 counts as a failure, since it could
    // otherwise repeat without end.
    const ssize_t wrote = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
  // Committed only once all bytes are written; an exception above leaves without it.
  out.Commit();
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

std::optional<std::string> InfoOne(const FilterLibrary& filter, const InfoOptions& options,
                                   const std::filesystem::path& file) {
  const EpsInput input(file);
  FilterSession session(filter, input);
  const Header header = session.ReadHeader();
  std::optional<Extras> extras;
  if (options.extras) {
    // Needed only for the import that brings the extras. Plain info stops at the header and so
    // also works for pictures that could not be imported.
    CheckPictureHeader(header);
    extras = ImportExtras(session, header);
  }
  if (options.json) {
    std::printf("%s\n", JsonText(InfoJson(input, header, extras), -1).c_str());
  } else {
    PrintInfo(input, header, extras);
  }
  // Redirected output may be held in a buffer, so it is flushed after each file to stay in step
  // with the messages that later files send to stderr.
  std::fflush(stdout);
  return std::nullopt;
}

}  // namespace

RECT ParseCrop(std::string_view text) {
  int32_t edges[4] = {};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? rest.find(',') : rest.size();
    const std::optional<int32_t> edge = ReadWholeNumber(rest.substr(0, comma));
    // Both tests are needed: in "5" the first edge reads well, but the comma that should follow it
    // is missing. An edge left empty, as in "1,,3,4", fails as a number.
    if (!edge || comma == std::string_view::npos) {
      RefuseNumberOutOfRange("--crop", text);
      throw UsageError("--crop " + std::string(text) + ": expected L,T,R,B, four whole numbers");
    }
    edges[i] = *edge;
    // After the last edge comma is the length of rest, and substr would throw on a start one past
    // that, hence the min.
    rest = rest.substr(std::min(rest.size(), comma + 1));
  }
  return {edges[0], edges[1], edges[2], edges[3]};
}

Size ParseSize(std::string_view text) {
  const std::optional<Size> size = ReadWxH(text);
  if (!size) {
    // Throws when a side does not fit 32 bits, so the message below is left for text of the wrong
    // form.
    RefuseNumberOutOfRange("--resample", text);
    throw UsageError("--resample " + std::string(text) + ": expected WxH, such as 640x480");
  }
  if (size->width < 2 || size->height < 2) {
    throw UsageError("--resample " + std::string(text) +
                     ": the size must be at least 2 x 2 pixels (the filter takes a target one "
                     "pixel wide or high as no resampling)");
  }
  return *size;
}

int RunInfo(const CommonOptions& common, const InfoOptions& options) {
  const FilterLibrary filter(common.filter);
  std::vector<int> statuses;
  for (const std::filesystem::path& file : options.files) {
    // A blank line separates the files in the text form. JSON gets none, so that each line of
    // output is one object.
    if (!options.json && !statuses.empty()) std::printf("\n");
    statuses.push_back(Reporting(file, [&] { return InfoOne(filter, options, file); }));
  }
  return WorstStatus(statuses);
}

int RunConvert(const CommonOptions& common, const ConvertOptions& options) {
  // Comes before the batch is split up, so that a malformed option is refused once and not for
  // each file.
  const Request request = CheckRequest(options);
  if (options.outDir) return RunBatch(common, options, request);
  if (options.files.size() != 2) {
    throw UsageError("convert wants FILE OUTPUT, or --out-dir DIR and the files");
  }
  const std::filesystem::path& output = options.files[1];
  // An explicit --format wins over the output's extension.
  std::optional<Format> format =
      options.format ? ParseFormat(*options.format) : FormatOfPath(output);
  if (IsStandardStream(output)) {
    // Tested even when --format is given, since a picture of any format would garble a terminal.
    // With no format given, standard output gets PNG.
    if (isatty(STDOUT_FILENO) == 1) {
      throw UsageError("standard output is a terminal: redirect it, or name an output file");
    }
    format = format.value_or(Format::Png);
  }
  if (!format) {
    throw UsageError("cannot tell the format of " + output.string() +
                     " from its extension: use .png, .tif, .tiff, .pbm, .pgm, .ppm or .pam, or "
                     "give --format");
  }
  // Loaded after the refusals above, so wrong arguments are reported without needing the filter.
  const FilterLibrary filter(common.filter);
  return Reporting(options.files[0], [&] {
    return ConvertOne(filter, request, options.files[0], output, *format,
                      DisplayName(options.files[0].filename()), Progress::Wanted(common.quiet));
  });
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
    // Finding nothing is no failure: the status is 0, and the directory is not created.
    if (files.empty()) {
      std::printf("%s has no duotone block and no clipping path\n", input.DisplayName().c_str());
      return std::nullopt;
    }
    MakeDirectory(options.dir);
    // Each file is committed by itself, so if a later one fails the earlier ones stay.
    for (const auto& [path, bytes] : files) WriteBytes(path, bytes);
    return std::nullopt;
  });
}

}  // namespace meps
