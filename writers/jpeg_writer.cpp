#include "writers/jpeg_writer.h"

// jpeglib.h wants FILE and size_t declared before it.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "support/errors.h"
#include "writers/write_options.h"
#include "writers/writer_support.h"

namespace meps {

static_assert(kJpegLargestSide == JPEG_MAX_DIMENSION);

namespace {

// libjpeg reports errors through error_exit, which must not return: it
// jumps back to WriteJpegGuarded, so nothing that needs destroying may live
// in the frames between.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::string message;
};

void OnJpegError(j_common_ptr common) {
  auto* errors = reinterpret_cast<ErrorManager*>(common->err);
  char text[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, text);
  errors->message = text;
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// JFIF holds whole dots per inch, 1 to 65535; other resolutions are left
// out (unit 0, square pixels).
void SetDensity(jpeg_compress_struct& jpeg, const Picture& picture) {
  if (!HasResolution(picture)) return;
  const long x = std::lround(DotsPerInch(picture.xResolution));
  const long y = std::lround(DotsPerInch(picture.yResolution));
  if (x < 1 || y < 1 || x > 65535 || y > 65535) return;
  jpeg.density_unit = 1;
  jpeg.X_density = static_cast<UINT16>(x);
  jpeg.Y_density = static_cast<UINT16>(y);
}

void WriteJpegBody(jpeg_compress_struct& jpeg, std::FILE* file, const Picture& picture,
                   const WriteOptions& options) {
  jpeg_stdio_dest(&jpeg, file);
  jpeg.image_width = static_cast<JDIMENSION>(picture.width);
  jpeg.image_height = static_cast<JDIMENSION>(picture.height);
  const bool rgb = picture.kind == PixelKind::Rgb;
  jpeg.input_components = rgb ? 3 : 1;
  jpeg.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, options.quality, TRUE);
  // Colour at full resolution from quality 90 up, as ImageMagick does:
  // halved chroma costs a photograph's fine edges several levels.
  if (rgb && options.quality >= 90) {
    for (int c = 0; c < 3; ++c) {
      jpeg.comp_info[c].h_samp_factor = 1;
      jpeg.comp_info[c].v_samp_factor = 1;
    }
  }
  SetDensity(jpeg, picture);
  jpeg_start_compress(&jpeg, TRUE);
  if (const auto& profile = options.srgbProfile) {
    jpeg_write_icc_profile(&jpeg, profile->data(), static_cast<unsigned>(profile->size()));
  }
  for (int32_t y = 0; y < picture.height; ++y) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(picture.Row(y));
    jpeg_write_scanlines(&jpeg, &row, 1);
    ShowRowsWritten(options.progress, y + 1, picture.height);
  }
  jpeg_finish_compress(&jpeg);
}

bool WriteJpegGuarded(jpeg_compress_struct& jpeg, ErrorManager& errors, std::FILE* file,
                      const Picture& picture, const WriteOptions& options) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&jpeg);
  WriteJpegBody(jpeg, file, picture, options);
  return true;
}

}  // namespace

void WriteJpeg(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options) {
  File file = OpenForWriting(descriptor, path);
  jpeg_compress_struct jpeg{};
  ErrorManager errors{};
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &OnJpegError;
  errors.manager.emit_message = &OnJpegMessage;
  const bool written = WriteJpegGuarded(jpeg, errors, file.get(), picture, options);
  jpeg_destroy_compress(&jpeg);
  if (!written) throw Failure("cannot write " + path.string() + ": " + errors.message);
  Close(std::move(file), path);
}

}  // namespace meps
