// libmeps-read: the context, opening a file, what it holds without
// decoding, and its extras in pixels.
//
// What contexts share across threads: the filters loaded (under a lock,
// never unloaded), which keep the state of a header read per import; the
// default CMYK transform, prepared once under its lock and then read alone;
// the pictures' memory settings, which this library reads and never sets.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "meps/read.h"
#include "read/api_context.h"
#include "read/header_checks.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "read/picture_import.h"

namespace meps {

namespace {

// This library's own folder.
std::filesystem::path LibraryFolder() {
  // Looking up the address of this very function makes dladdr name the library that holds this
  // code, not the program that loaded it. An empty path comes back when the loader cannot tell.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::absolute(info.dli_fname).parent_path();
}

std::filesystem::path DefaultFilter() {
  const std::filesystem::path beside = LibraryFolder();
  const std::filesystem::path installed = MEPS_INSTALLED_LIBRARY_DIR;
  if (std::optional<std::filesystem::path> found = FindFilterIn({beside, installed})) return *found;
  throw Failure("cannot find the filter " MEPS_FILTER_NAME " beside " + beside.string() +
                " or in " + installed.string() + "; name it with meps_read_set_filter");
}

// The status number is the index: 1 gives "invalid argument", 11 the filter library's words. The
// order must stay that of the status values in meps/read.h, and meps_read_strerror takes its upper
// limit from this array's size.
const char* const kStatusWords[] = {
    "success",
    "invalid argument",
    "request cannot be carried out for this picture",
    "file cannot be opened or read",
    "not a MOSAIC-WERK EPS file, or a header the filter refuses",
    "pixel data damaged or ending early",
    "no preview to make a thumbnail from",
    "extras block or clipping path malformed",
    "CMYK profile missing or unusable",
    "out of memory",
    "cancelled",
    "filter library cannot be found or loaded",
};

void RequireNotOpen(const meps_read_ctx& ctx) {
  if (ctx.input) Refuse("a file is open already: one file a context");
}

// The filter first, so that a context without one opens nothing.
void Open(meps_read_ctx& ctx, const std::function<std::unique_ptr<EpsInput>()>& open) {
  // ctx.filter and ctx.input are set only after the steps that can throw, so a failed opening
  // leaves the context without a file and another can be tried. A filter chosen by
  // meps_read_set_filter is in ctx.filter already.
  RequireNotOpen(ctx);
  const FilterLibrary& filter = ctx.filter != nullptr ? *ctx.filter : SharedFilter(ctx.filterPath);
  ctx.input = Run(MEPS_READ_ERR_FILE, open);
  ctx.filter = &filter;
}

// A copy of fd of its own, which reads by position, at 3 or above.
int Duplicate(int fd) {
  // The lower limit of 3 keeps the copy off the numbers of the standard streams, even in a process
  // that has closed them. The copy shares its file offset with fd, hence the reads by position;
  // closing fd leaves the copy open.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) throw Failure(std::strerror(errno));
  return copy;
}

// The filter reads through a descriptor, so the bytes go into a file in
// memory.
std::unique_ptr<EpsInput> InputFromMemory(const void* data, std::size_t size) {
  RequireReadableSize(size);
  return std::make_unique<EpsInput>(MemoryFile(data, size), "memory");
}

// Without a preview, offset and length stay 0. One that runs past the end of the file is still
// reported, with past_end set.
meps_read_preview PreviewOf(const EpsInput& input, const Preview& preview) {
  meps_read_preview out{};
  out.kind = preview.kind == PreviewWmf    ? MEPS_READ_PREVIEW_WMF
             : preview.kind == PreviewTiff ? MEPS_READ_PREVIEW_TIFF
                                           : MEPS_READ_PREVIEW_NONE;
  if (preview.kind == PreviewNone) return out;
  out.offset = preview.start;
  out.length = preview.length;
  out.past_end = input.PastTheEnd(preview) ? 1 : 0;
  return out;
}

// A depth that DeliveredKind throws for, such as 16, becomes "no kind" here, so that info can
// still describe the picture. RequirePictureHeader lets the same failure through.
meps_read_kind KindOfHeader(const Header& header) {
  try {
    return ApiKind(DeliveredKind(header));
  } catch (const Failure&) {
    return MEPS_READ_KIND_NONE;
  }
}

// -1 stands both for a file that names no version and for one whose version cannot be read.
int32_t CreatorVersionOrNone(const EpsInput& input) {
  try {
    return CreatorVersion(input).value_or(-1);
  } catch (const Failure&) {
    return -1;
  }
}

// The duotone block and the clipping path of an import of the first two
// rows, as meps info --extras reads them; kept for the context.
const ExtrasRead& ExtrasOf(meps_read_ctx& ctx) {
  // A failed import is kept like a good one, so later calls get the same result without importing
  // again. HeaderOf stands outside the try: when the header cannot be read, the call itself fails
  // and nothing is kept.
  if (ctx.extras) return *ctx.extras;
  const Header& header = HeaderOf(ctx);
  ExtrasRead read;
  try {
    Run(MEPS_READ_ERR_FORMAT, [&] { CheckPictureHeader(header); });
    const std::unique_ptr<FilterSession> session = SessionToImport(ctx);
    read.extras = Run(MEPS_READ_ERR_EXTRAS, [&] { return ImportExtras(*session, header); });
  } catch (ApiFailure& failure) {
    read.failure = std::move(failure);
  }
  ctx.extras = std::move(read);
  return *ctx.extras;
}

std::optional<PagePlacement> PlacementOf(const EpsInput& input) {
  try {
    return ReadPagePlacement(input);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// x, y, width and height are the rectangle the image is drawn into, not the frame that path points
// are counted in.
meps_read_placement PlacementFields(const PagePlacement& placement) {
  meps_read_placement out{};
  out.llx = placement.box.llx;
  out.lly = placement.box.lly;
  out.urx = placement.box.urx;
  out.ury = placement.box.ury;
  out.printed_width = placement.printed.inchesX;
  out.printed_height = placement.printed.inchesY;
  out.x = placement.bitmap.x;
  out.y = placement.bitmap.y;
  out.width = placement.bitmap.width;
  out.height = placement.bitmap.height;
  return out;
}

// The header is read before info is cleared, so a refused header leaves the caller's struct as it
// was. Kind, creator version, extras and placement each have a value for "could not be read", so
// trouble with one of them does not cost the caller the rest.
void FillInfo(meps_read_ctx& ctx, meps_read_info& info) {
  const EpsInput& input = OpenInput(ctx);
  const Header& header = HeaderOf(ctx);
  info = {};
  info.width = header.width;
  info.height = header.height;
  info.bits_per_pixel = header.bitsPerPixel;
  info.kind = KindOfHeader(header);
  info.x_resolution = header.xResolution;
  info.y_resolution = header.yResolution;
  info.x_dpi = Dpi(header.xResolution);
  info.y_dpi = Dpi(header.yResolution);
  info.palette_size = header.paletteSize;
  info.creator_version = CreatorVersionOrNone(input);
  info.thumbnail_preview = PreviewOf(input, input.GetPreview());
  for (const Preview& preview : input.Previews()) {
    // The array in the struct has a fixed size: previews beyond it are left out, and preview_count
    // counts those stored.
    if (info.preview_count == std::size(info.previews)) break;
    info.previews[info.preview_count++] = PreviewOf(input, preview);
  }
  const ExtrasRead& extras = ExtrasOf(ctx);
  // 1 and 0 say whether the import found the part; -1 says that the import failed, which
  // meps_read_get_extras reports as an error instead.
  info.has_duotone = extras.extras ? extras.extras->duotone.has_value() : -1;
  info.has_clipping_path = extras.extras ? extras.extras->path.has_value() : -1;
  if (const std::optional<PagePlacement> placement = PlacementOf(input)) {
    info.has_placement = 1;
    info.placement = PlacementFields(*placement);
  }
}

meps_read_point_type PointTypeOf(PointType type) {
  switch (type) {
    case PointType::Move:
      return MEPS_READ_POINT_MOVE;
    case PointType::LineEnd:
      return MEPS_READ_POINT_LINE;
    case PointType::CurveEnd:
      return MEPS_READ_POINT_CURVE;
    case PointType::ControlPoint:
      break;
  }
  return MEPS_READ_POINT_CONTROL;
}

// The points and the SVG in pixels, made once: what one call handed out
// stays valid for the context's life.
void PathInPixels(meps_read_ctx& ctx, const ClippingPath& path) {
  // A set pathSvg marks the points, the document and the JSON as made too, which is why it is
  // assigned last. Returning here also keeps pathPoints from growing, which could move the array
  // FillPath has handed out.
  if (ctx.pathSvg) return;
  const Header& header = HeaderOf(ctx);
  // The pixels cannot be had without a placement, so a failed scan is an error here, while
  // FillInfo just leaves the placement out. Where frame and bitmap are the same rectangle, an x of
  // 500000 in a picture 300 pixels wide maps to 150.
  const PixelMapping pixels(
      Run(MEPS_READ_ERR_FORMAT, [&] { return ReadPagePlacement(*ctx.input); }), header.width,
      header.height);
  std::string svg = Run(MEPS_READ_ERR_EXTRAS, [&] { return SvgPathData(path, pixels); });
  ctx.pathSvgDocument = Run(MEPS_READ_ERR_EXTRAS, [&] { return ClippingPathSvg(path, pixels); });
  ctx.pathJson = JsonText(ClippingPathJson(path, pixels), 2) + "\n";
  for (const PathPoint& point : path.points) {
    meps_read_path_point& p = ctx.pathPoints.emplace_back();
    p.type = PointTypeOf(point.type);
    p.x = point.x;
    p.y = point.y;
    p.x_pixels = PixelX(point, pixels);
    p.y_pixels = PixelY(point, pixels);
    p.node_flag = point.nodeFlag;
    p.close_flag = point.closeFlag;
    p.case_flag = point.caseFlag;
  }
  ctx.pathSvg = std::move(svg);
}

// path must be the one held in ctx.extras: the caption pointer leads straight into it and has to
// last as long as the context.
void FillPath(meps_read_ctx& ctx, const ClippingPath& path, meps_read_extras& out) {
  PathInPixels(ctx, path);
  out.has_clipping_path = 1;
  out.path_caption = path.caption.c_str();
  out.path_caption_size = path.caption.size();
  out.path_points = ctx.pathPoints.data();
  out.path_point_count = ctx.pathPoints.size();
  out.path_svg = ctx.pathSvg->c_str();
  out.path_svg_document = ctx.pathSvgDocument.c_str();
  out.path_json = ctx.pathJson.c_str();
}

void FillExtras(meps_read_ctx& ctx, meps_read_extras& out) {
  OpenInput(ctx);
  const ExtrasRead& read = ExtrasOf(ctx);
  // This throws a copy, so the kept failure serves the next call too. The caller's struct is still
  // untouched at this point.
  if (!read.extras) throw read.failure;
  out = {};
  // Without a path the texts are empty strings, not null; duotone does stay null when there is no
  // block.
  out.path_svg = "";
  out.path_svg_document = "";
  out.path_json = "";
  out.path_caption = "";
  const Extras& extras = *read.extras;
  if (extras.duotone) {
    out.has_duotone = 1;
    out.duotone = extras.duotone->data();
    out.duotone_size = extras.duotone->size();
  }
  if (extras.path) FillPath(ctx, *extras.path, out);
}

// The import for the extras runs only when the flag asks for them, and its failure then fails the
// whole call, where FillInfo would report -1.
void MakeInfoJson(meps_read_ctx& ctx, const char* displayName, unsigned flags) {
  const EpsInput& input = OpenInput(ctx);
  const Header& header = HeaderOf(ctx);
  std::optional<Extras> extras;
  if ((flags & MEPS_READ_JSON_EXTRAS) != 0) {
    const ExtrasRead& read = ExtrasOf(ctx);
    if (!read.extras) throw read.failure;
    extras = read.extras;
  }
  const std::string name = displayName != nullptr ? displayName : input.DisplayName();
  ctx.infoJson = Run(MEPS_READ_ERR_FORMAT,
                     [&] { return JsonText(InfoJson(input, name, header, extras), -1); });
}

}  // namespace

// The map is never deleted, so a returned reference stays good until the process ends, even while
// static objects are being destroyed.
const FilterLibrary& SharedFilter(const std::optional<std::filesystem::path>& path) {
  static std::mutex loading;
  static auto* const loaded = new std::map<std::filesystem::path, const FilterLibrary*>;
  return Run(MEPS_READ_ERR_FILTER, [&]() -> const FilterLibrary& {
    // The path is made absolute before it becomes the key, so that after a change of working
    // directory one relative path cannot stand for two files.
    const std::filesystem::path file = std::filesystem::absolute(path ? *path : DefaultFilter());
    const std::lock_guard<std::mutex> one(loading);
    const FilterLibrary*& filter = (*loaded)[file];
    // Loading under the lock gives two threads that ask for the same path one library. If the
    // constructor throws, the entry stays null and the next call tries again.
    if (filter == nullptr) filter = new FilterLibrary(file);
    return *filter;
  });
}

meps_read_kind ApiKind(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return MEPS_READ_KIND_BILEVEL;
    case PixelKind::Grey2:
      return MEPS_READ_KIND_GREY2;
    case PixelKind::Grey4:
      return MEPS_READ_KIND_GREY4;
    case PixelKind::Grey:
      return MEPS_READ_KIND_GREY;
    case PixelKind::Rgb:
      return MEPS_READ_KIND_RGB;
    case PixelKind::Rgba:
      return MEPS_READ_KIND_RGBA;
    case PixelKind::Cmyk:
      break;
  }
  return MEPS_READ_KIND_CMYK;
}

const EpsInput& OpenInput(const meps_read_ctx& ctx) {
  if (!ctx.input) Refuse("no file is open");
  return *ctx.input;
}

const Header& HeaderOf(meps_read_ctx& ctx) {
  const EpsInput& input = OpenInput(ctx);
  // Header and session are stored only once ReadHeader has succeeded, so after a failure the next
  // call starts with a new session. The session is kept because the first import can go on from
  // the header it has read.
  if (!ctx.header) {
    auto session = std::make_unique<FilterSession>(*ctx.filter, input);
    ctx.header = Run(MEPS_READ_ERR_FORMAT, [&] { return session->ReadHeader(); });
    ctx.headerSession = std::move(session);
  }
  return *ctx.header;
}

std::unique_ptr<FilterSession> SessionToImport(meps_read_ctx& ctx) {
  HeaderOf(ctx);
  // Moving the session out leaves the pointer null, so it serves one import. Each later import
  // gets a session of its own, which has to read the header again because that state belongs to
  // the session, not to ctx.header.
  if (ctx.headerSession) return std::move(ctx.headerSession);
  auto session = std::make_unique<FilterSession>(*ctx.filter, *ctx.input);
  Run(MEPS_READ_ERR_FORMAT, [&] { session->ReadHeader(); });
  return session;
}

void RequirePictureHeader(const Header& header) {
  Run(MEPS_READ_ERR_FORMAT, [&] {
    CheckPictureHeader(header);
    DeliveredKind(header);
  });
}

}  // namespace meps

extern "C" {

const char* meps_read_version(void) {
  return "0.1";
}

const char* meps_read_strerror(int status) {
  // The twelve texts cover 0 to 11; both -1 and 12 give "unknown status".
  if (status < 0 || static_cast<std::size_t>(status) >= std::size(meps::kStatusWords)) {
    return "unknown status";
  }
  return meps::kStatusWords[status];
}

meps_read_ctx* meps_read_new(void) {
  // Without memory for the context this gives null, since an exception must not reach a C caller.
  return new (std::nothrow) meps_read_ctx;
}

void meps_read_free(meps_read_ctx* ctx) {
  // The texts, points and duotone bytes handed out for this context end with it. A null ctx is
  // allowed.
  delete ctx;
}

const char* meps_read_message(const meps_read_ctx* ctx) {
  return ctx == nullptr ? "" : ctx->message.c_str();
}

uint32_t meps_read_filter_code(const meps_read_ctx* ctx) {
  return ctx == nullptr ? 0 : ctx->filterCode;
}

// The filter is loaded at once, so a bad path fails here and not at the opening, and an earlier
// choice then stays in force. With a file open the change is refused, because later sessions for
// that file use ctx.filter.
int meps_read_set_filter(meps_read_ctx* ctx, const char* path) {
  return meps::Call(ctx, [&] {
    if (path == nullptr) meps::Refuse("no filter path given");
    meps::RequireNotOpen(*ctx);
    ctx->filter = &meps::SharedFilter(std::filesystem::path(path));
    ctx->filterPath = path;
  });
}

int meps_read_open_path(meps_read_ctx* ctx, const char* path) {
  return meps::Call(ctx, [&] {
    if (path == nullptr) meps::Refuse("no path given");
    meps::Open(*ctx, [&] { return std::make_unique<meps::EpsInput>(path); });
  });
}

int meps_read_open_fd(meps_read_ctx* ctx, int fd) {
  return meps::Call(ctx, [&] {
    if (fd < 0) meps::Refuse("no file descriptor given");
    // The copy is made inside the function given to Open, so a descriptor that is already closed
    // is reported as a file error.
    meps::Open(*ctx, [&] {
      return std::make_unique<meps::EpsInput>(meps::Duplicate(fd),
                                              "descriptor " + std::to_string(fd));
    });
  });
}

int meps_read_open_memory(meps_read_ctx* ctx, const void* data, size_t size) {
  return meps::Call(ctx, [&] {
    if (data == nullptr && size > 0) meps::Refuse("no bytes given");
    meps::Open(*ctx, [&] { return meps::InputFromMemory(data, size); });
  });
}

int meps_read_get_info(meps_read_ctx* ctx, meps_read_info* info) {
  return meps::Call(ctx, [&] {
    if (info == nullptr) meps::Refuse("no info given to fill in");
    meps::FillInfo(*ctx, *info);
  });
}

int meps_read_get_extras(meps_read_ctx* ctx, meps_read_extras* extras) {
  return meps::Call(ctx, [&] {
    if (extras == nullptr) meps::Refuse("no extras given to fill in");
    meps::FillExtras(*ctx, *extras);
  });
}

// The text lives in ctx->infoJson, which the next successful call replaces, so a pointer from an
// earlier call must not be used after it. On failure *json is not written.
int meps_read_info_json(meps_read_ctx* ctx, const char* display_name, unsigned flags,
                        const char** json) {
  return meps::Call(ctx, [&] {
    if (json == nullptr) meps::Refuse("no place given for the JSON text");
    meps::MakeInfoJson(*ctx, display_name, flags);
    *json = ctx->infoJson.c_str();
  });
}

}  // extern "C"
