/*
 * Encodes a Picture with libpng, one row at a time, and turns libpng's longjmp errors into a
 * thrown Failure. WritePng makes the structs and the message string, WritePngGuarded sets the jump
 * target, and WritePngBody makes the libpng calls that may jump. The string belongs to WritePng,
 * whose frame the jump does not unwind, so the text OnPngError puts there is still at hand for the
 * Failure.
 */
#include "tool/png_writer.h"

#include <png.h>

#include <string>

#include "tool/errors.h"
#include "tool/image_writers.h"
#include "tool/writer_support.h"

namespace meps {

namespace {

// libpng reports errors by longjmp, so nothing that needs destroying may
// live in the frames between setjmp and libpng.

void OnPngError(png_structp png, png_const_charp message) {
  static_cast<std::string*>(png_get_error_ptr(png))->assign(message);
  // libpng requires that its error handler does not return. The jump makes setjmp in
  // WritePngGuarded return 1, and so the function false.
  png_longjmp(png, 1);
}

// An empty handler rather than null, for which libpng would print warnings on stderr itself.
void OnPngWarning(png_structp, png_const_charp) {}

void WritePngBody(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                  const WriteOptions& options) {
  png_init_io(png, file);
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
  // sRGB's 13 bytes say what an embedded profile of some kilobytes would.
  if (options.srgbProfile != nullptr)
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  // Writes the chunks set so far, so the resolution and sRGB must be set before it.
  png_write_info(png, info);
  for (int32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.Row(y));
    ShowRowsWritten(options.progress, y + 1, picture.height);
  }
  png_write_end(png, nullptr);
}

bool WritePngGuarded(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                     const WriteOptions& options) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  WritePngBody(png, info, file, picture, options);
  return true;
}

}  // namespace

void WritePng(const Picture& picture, int descriptor, const std::filesystem::path& path,
              const WriteOptions& options) {
  File file = OpenForWriting(descriptor, path);
  std::string message;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, &OnPngError, &OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool written = info != nullptr && WritePngGuarded(png, info, file.get(), picture, options);
  // Reached on success and failure alike; libpng takes a null struct here, as when its creation
  // failed.
  png_destroy_write_struct(&png, &info);
  if (!written) {
    throw Failure("cannot write " + path.string() + ": " +
                  (message.empty() ? std::string("out of memory") : message));
  }
  Close(std::move(file), path);
}

}  // namespace meps
