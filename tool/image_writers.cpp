/*
 * Turns a picture in memory into PNG, TIFF or Netpbm bytes on a descriptor that the caller keeps
 * open. WritePicture refuses a kind the format cannot hold, converts the picture where the format
 * stores it as another kind, and passes the result to one writer for each family of formats. Each
 * writer works on a duplicate of the descriptor, because the stream or libtiff closes the one it
 * is given. Errors from the libraries are collected as text in the writer's frame and thrown as a
 * Failure that names the path once the library's objects are released.
 */
#include "tool/image_writers.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tool/errors.h"
#include "tool/progress.h"

namespace meps {

namespace {

struct FormatName {
  std::string_view name;
  Format format;
};

// Names stand in lower case because FormatNamed lowers its argument before it compares.
constexpr FormatName kNames[] = {
    {"png", Format::Png}, {"tif", Format::Tiff}, {"tiff", Format::Tiff}, {"pbm", Format::Pbm},
    {"pgm", Format::Pgm}, {"ppm", Format::Ppm},  {"pam", Format::Pam}};

// Ignores what fclose returns, so it serves the paths left by an exception; a finished file goes
// through Close, which checks.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A descriptor of the caller's own, for a writer that closes what it is given.
int Duplicate(int descriptor, const std::filesystem::path& path) {
  // The copy shares its file offset with the original, so writing starts where the caller's
  // descriptor stands and moves it along.
  const int copy = dup(descriptor);
  if (copy < 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
  return copy;
}

File OpenForWriting(int descriptor, const std::filesystem::path& path) {
  const int copy = Duplicate(descriptor, path);
  File file(fdopen(copy, "wb"));
  if (!file) {
    // Saved first because close may change errno. A failed fdopen leaves the copy open, so it is
    // closed by hand.
    const int error = errno;
    close(copy);
    throw Failure("cannot write " + path.string() + ": " + std::strerror(error));
  }
  return file;
}

// Ends a successful write. The error flag has to be read before fclose, which destroys the stream,
// and fclose itself can fail when it flushes the last buffered bytes. release keeps the deleter
// from closing the stream a second time.
void Close(File file, const std::filesystem::path& path) {
  const bool failed = std::ferror(file.get()) != 0;
  if (std::fclose(file.release()) != 0 || failed) {
    throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

// Rounds to the whole pixels a metre that pHYs stores: 300 dpi is 11811024 pixels per kilometre
// and gives 11811.
uint32_t PixelsPerMetre(int32_t pixelsPerKilometre) {
  return static_cast<uint32_t>(std::lround(pixelsPerKilometre / 1000.0));
}

// An inch is 0.0254 m, so 11811024 pixels per kilometre come out as about 300.
double DotsPerInch(int32_t pixelsPerKilometre) {
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

// Both directions must be known; with only one above 0 the file gets no resolution at all.
bool HasResolution(const Picture& picture) {
  return picture.xResolution > 0 && picture.yResolution > 0;
}

// PNG. libpng reports errors by longjmp, so nothing that needs destroying
// may live in the frames between setjmp and libpng.

void OnPngError(png_structp png, png_const_charp message) {
  // Copies the text into the string in WritePng, whose frame lies outside those the jump leaves,
  // so it is still there to be thrown.
  static_cast<std::string*>(png_get_error_ptr(png))->assign(message);
  // libpng does not expect its error handler to return, so this has to jump, back to the setjmp in
  // WritePngGuarded.
  png_longjmp(png, 1);
}

// Given in place of a null handler, with which libpng would print its warnings to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

void ShowRowsWritten(Progress* progress, int32_t rows, int32_t height) {
  // Multiplied in 64 bits, as rows * 100 passes the 32-bit range above 21474836 rows. Row 50 of
  // 200 gives 25. The callers get here only from inside a row loop, so height is not 0.
  if (progress != nullptr) progress->Update(static_cast<int>(int64_t{rows} * 100 / height));
}

void WritePngBody(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                  Progress* progress) {
  png_init_io(png, file);
  // Bilevel and the grey kinds share this colour type and differ only in the bit depth from
  // SampleBits. CMYK does not arrive here, since StoredKind turns it into RGB for PNG.
  int colour = PNG_COLOR_TYPE_GRAY;
  if (picture.kind == PixelKind::Rgb) colour = PNG_COLOR_TYPE_RGB;
  if (picture.kind == PixelKind::Rgba) colour = PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), SampleBits(picture.kind), colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (HasResolution(picture)) {
    png_set_pHYs(png, info, PixelsPerMetre(picture.xResolution),
                 PixelsPerMetre(picture.yResolution), PNG_RESOLUTION_METER);
  }
  // Writes the chunks that precede the image data, so size, colour type and resolution must be set
  // by now.
  png_write_info(png, info);
  for (int32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.Row(y));
    ShowRowsWritten(progress, y + 1, picture.height);
  }
  png_write_end(png, nullptr);
}

bool WritePngGuarded(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                     Progress* progress) {
  // Returns 0 when first called and non-zero when OnPngError jumps back. The jump is valid only
  // while this frame is live, so all the writing happens in the call below it.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  WritePngBody(png, info, file, picture, progress);
  return true;
}

void WritePng(const Picture& picture, int descriptor, const std::filesystem::path& path,
              Progress* progress) {
  File file = OpenForWriting(descriptor, path);
  std::string message;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, &OnPngError, &OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Either create call can return null; info is then null and nothing is written. If no message
  // came with it, the error below says "out of memory".
  const bool written = info != nullptr && WritePngGuarded(png, info, file.get(), picture, progress);
  // Runs after success and failure alike, and before the throw, which would otherwise leak both
  // structs.
  png_destroy_write_struct(&png, &info);
  if (!written) {
    throw Failure("cannot write " + path.string() + ": " +
                  (message.empty() ? std::string("out of memory") : message));
  }
  Close(std::move(file), path);
}

// TIFF.

int OnTiffError(TIFF*, void* user, const char* /*module*/, const char* format, va_list args) {
  auto& message = *static_cast<std::string*>(user);
  // Keeps the first error and drops those that follow it. Text beyond 511 characters is cut off.
  if (message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    message = text;
  }
  // Non-zero tells libtiff that the error is dealt with, so it does not go on to the process-wide
  // handler.
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

void SetTiffFields(TIFF* tiff, const Picture& picture) {
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;  // a bilevel 1, a grey level's top is white
  if (picture.kind == PixelKind::Rgb || picture.kind == PixelKind::Rgba) {
    samples = picture.kind == PixelKind::Rgb ? 3 : 4;
    photometric = PHOTOMETRIC_RGB;
  } else if (picture.kind == PixelKind::Cmyk) {
    samples = 4;
    photometric = PHOTOMETRIC_SEPARATED;
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, SampleBits(picture.kind));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  if (picture.kind == PixelKind::Rgba) {
    // Declares the fourth sample as alpha that the colours have not been multiplied by; without
    // the tag a reader could not tell what the extra sample is.
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The default strip size is worked out from the length of a row, so width, bits, samples and
  // planar layout have to be set before it.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  if (HasResolution(picture)) {
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, DotsPerInch(picture.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, DotsPerInch(picture.yResolution));
  }
}

void WriteTiff(const Picture& picture, int descriptor, const std::filesystem::path& path,
               Progress* progress) {
  std::string message;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // Set before the file is opened, so that errors in opening land in message too. libtiff keeps
  // the pointer, so message must live until TIFFClose.
  TIFFOpenOptionsSetErrorHandlerExtR(options, &OnTiffError, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &OnTiffWarning, nullptr);
  // TIFFClose closes the descriptor it was given, the copy.
  const int copy = Duplicate(descriptor, path);
  TIFF* tiff = TIFFFdOpenExt(copy, path.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) {
    // Without a handle there is no TIFFClose to close the copy.
    close(copy);
    throw Failure("cannot write " + path.string() + ": " + message);
  }
  SetTiffFields(tiff, picture);
  // The codec may work in the row it is given.
  std::vector<uint8_t> row(picture.RowBytes());
  bool written = true;
  for (int32_t y = 0; written && y < picture.height; ++y) {
    std::copy_n(picture.Row(y), row.size(), row.begin());
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
    ShowRowsWritten(progress, y + 1, picture.height);
  }
  // TIFFWriteDirectory stands on the left of && so that it is called even after a failed row.
  written = TIFFWriteDirectory(tiff) == 1 && written;
  TIFFClose(tiff);
  // Looked at only after TIFFClose, which returns nothing and can report an error only through the
  // handler, into message.
  if (!written || !message.empty()) throw Failure("cannot write " + path.string() + ": " + message);
}

// Netpbm.

void Put(std::FILE* file, const void* bytes, std::size_t size) {
  // The result is not looked at here: a short write sets the stream's error flag, which stays set
  // until Close reads it.
  std::fwrite(bytes, 1, size, file);
}

void Put(std::FILE* file, const std::string& text) {
  Put(file, text.data(), text.size());
}

std::string Size(const Picture& picture) {
  return std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
}

std::string_view TupleType(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return "BLACKANDWHITE";
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Grey:
      return "GRAYSCALE";
    case PixelKind::Rgb:
      return "RGB";
    case PixelKind::Rgba:
      return "RGB_ALPHA";
    case PixelKind::Cmyk:
      break;
  }
  return "CMYK";
}

// Bilevel rows: PBM wants 1 for black; PAM one byte a pixel, 1 for white.
void WriteBilevelRows(std::FILE* file, const Picture& picture, bool pam) {
  std::vector<uint8_t> out(pam ? static_cast<std::size_t>(picture.width) : picture.RowBytes());
  const auto width = static_cast<std::size_t>(picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.Row(y);
    if (pam) {
      // The leftmost pixel is the highest bit of its byte: pixel 10 is in byte 1, shifted down by
      // 7 - 2 = 5.
      for (std::size_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~row[i]);
      // Clears the padding bits that the inversion may have set. A width of 10 leaves 2 pixels in
      // the last byte, so the mask is 0xFF << 6 cut to a byte, 0xC0.
      if (width % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    }
    Put(file, out.data(), out.size());
  }
}

void WriteNetpbm(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path) {
  File file = OpenForWriting(descriptor, path);
  if (format == Format::Pam) {
    const bool bilevel = picture.kind == PixelKind::Bilevel;
    const std::size_t depth = Channels(picture.kind);
    Put(file.get(), "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                        std::to_string(picture.height) + "\nDEPTH " + std::to_string(depth) +
                        "\nMAXVAL " + (bilevel ? "1" : "255") + "\nTUPLTYPE " +
                        std::string(TupleType(picture.kind)) + "\nENDHDR\n");
  } else {
    const char* magic = format == Format::Pbm ? "P4\n" : format == Format::Pgm ? "P5\n" : "P6\n";
    // PBM has no line for the highest sample value, unlike PGM and PPM.
    Put(file.get(), magic + Size(picture) + (format == Format::Pbm ? "" : "255\n"));
  }
  if (picture.kind == PixelKind::Bilevel) {
    WriteBilevelRows(file.get(), picture, format == Format::Pam);
  } else {
    // Written in one go, so the rows must follow each other without padding, one byte a sample as
    // the 255 in the header says. StoredKind has already widened 2-bit and 4-bit grey.
    Put(file.get(), picture.pixels.data(), picture.pixels.size());
  }
  Close(std::move(file), path);
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const FormatName& entry : kNames) {
    if (entry.name == lower) return entry.format;
  }
  return std::nullopt;
}

std::optional<Format> FormatOfPath(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  // Catches both no extension and a lone trailing dot, which gives ".". For "a.TIFF" the dot is
  // dropped and FormatNamed gets "TIFF".
  if (extension.size() < 2) return std::nullopt;
  return FormatNamed(std::string_view(extension).substr(1));
}

std::string_view ExtensionOf(Format format) {
  switch (format) {
    case Format::Png:
      return ".png";
    case Format::Tiff:
      return ".tif";
    case Format::Pbm:
      return ".pbm";
    case Format::Pgm:
      return ".pgm";
    case Format::Ppm:
      return ".ppm";
    case Format::Pam:
      break;
  }
  return ".pam";
}

std::optional<PixelKind> StoredKind(Format format, PixelKind kind) {
  // The cases that break are the refusals; they meet at the nullopt below the switch.
  switch (format) {
    case Format::Tiff:
      return kind;
    case Format::Png:
      return kind == PixelKind::Cmyk ? PixelKind::Rgb : kind;
    case Format::Pam:
      // Netpbm grey is written a byte a pixel, scaled as PostScript draws it.
      return kind == PixelKind::Grey2 || kind == PixelKind::Grey4 ? PixelKind::Grey : kind;
    case Format::Pbm:
      if (kind == PixelKind::Bilevel) return kind;
      break;
    case Format::Pgm:
      if (CanConvert(kind, PixelKind::Grey)) return PixelKind::Grey;
      break;
    case Format::Ppm:
      if (CanConvert(kind, PixelKind::Rgb)) return PixelKind::Rgb;
      break;
  }
  return std::nullopt;
}

void RequireStorable(Format format, PixelKind kind) {
  if (StoredKind(format, kind)) return;
  throw UsageError(std::string(ExtensionOf(format)) + " cannot hold " +
                   std::string(KindName(kind)) + " pictures; .tif and .pam hold every kind");
}

void WritePicture(const Picture& picture, Format format, int descriptor,
                  const std::filesystem::path& path, Progress* progress) {
  // Throws for a kind that cannot be stored, so the optional below holds a value when it is
  // dereferenced.
  RequireStorable(format, picture.kind);
  const std::optional<PixelKind> kind = StoredKind(format, picture.kind);
  // Without a conversion this stays an empty picture and out refers to the caller's, which saves
  // copying the pixels. Otherwise out refers to this one, which lives until the writer returns.
  const Picture stored = *kind == picture.kind ? Picture() : Convert(picture, *kind);
  const Picture& out = *kind == picture.kind ? picture : stored;
  switch (format) {
    case Format::Png:
      return WritePng(out, descriptor, path, progress);
    case Format::Tiff:
      return WriteTiff(out, descriptor, path, progress);
    case Format::Pbm:
    case Format::Pgm:
    case Format::Ppm:
    case Format::Pam:
      break;
  }
  // Takes no progress, so Netpbm files show none.
  WriteNetpbm(out, format, descriptor, path);
}

}  // namespace meps
