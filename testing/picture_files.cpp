/*
 * Decodes PNG, TIFF and JPEG files through their libraries, choosing a pixel kind from each
 * header, filling a Picture row by row and gathering metadata such as resolution and colour
 * profile. Memory lent by a library is copied before its handle is closed. JPEG differs in its
 * error path: libjpeg reports failure through a callback, which jumps back into DecodeJpeg, and
 * ReadJpeg does the cleanup for both outcomes.
 */
#include "testing/picture_files.h"

#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace {

using meps::Picture;
using meps::PixelKind;

// Depths other than 1, 2 and 4 fall through to the 8-bit kind.
PixelKind GreyOfBits(int bits) {
  return bits == 1   ? PixelKind::Bilevel
         : bits == 2 ? PixelKind::Grey2
         : bits == 4 ? PixelKind::Grey4
                     : PixelKind::Grey;
}

}  // namespace

PngRead ReadPng(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // The identity transform leaves samples as the file packs them, so grey below 8 bits stays
  // several pixels to a byte and matches the Picture kinds chosen below.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const png_byte colour = png_get_color_type(png, info);
  const PixelKind kind = colour == PNG_COLOR_TYPE_RGB ? PixelKind::Rgb
                         : colour == PNG_COLOR_TYPE_RGB_ALPHA
                             ? PixelKind::Rgba
                             : GreyOfBits(png_get_bit_depth(png, info));
  PngRead read{Picture(static_cast<int32_t>(png_get_image_width(png, info)),
                       static_cast<int32_t>(png_get_image_height(png, info)), kind)};
  png_bytepp rows = png_get_rows(png, info);
  // The row pointers belong to the PNG structures, so the pixels are copied out before those are
  // destroyed.
  for (int32_t y = 0; y < read.picture.height; ++y) {
    std::copy_n(rows[y], read.picture.RowBytes(), read.picture.Row(y));
  }
  int unit = 0;
  // The result tells whether the chunk is there; without it the densities keep their zeros.
  read.physical = png_get_pHYs(png, info, &read.xPerMetre, &read.yPerMetre, &unit) != 0;
  int intent = 0;
  read.srgb = png_get_sRGB(png, info, &intent) != 0;
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return read;
}

TiffRead ReadTiff(const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) throw std::runtime_error("cannot read " + path.string());
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // Grey by bit depth is the starting guess, which the photometric tag then overrides for RGB and
  // separated files. A fourth sample turns RGB into RGBA.
  PixelKind kind = GreyOfBits(bits);
  if (photometric == PHOTOMETRIC_RGB) kind = samples == 4 ? PixelKind::Rgba : PixelKind::Rgb;
  if (photometric == PHOTOMETRIC_SEPARATED) kind = PixelKind::Cmyk;
  TiffRead read;
  read.picture = Picture(static_cast<int32_t>(width), static_cast<int32_t>(height), kind);
  for (int32_t y = 0; y < read.picture.height; ++y) {
    // Rows are asked for in rising order, since libtiff cannot seek freely within a compressed
    // strip.
    if (TIFFReadScanline(tiff, read.picture.Row(y), static_cast<uint32_t>(y), 0) != 1) {
      TIFFClose(tiff);
      throw std::runtime_error("cannot read the rows of " + path.string());
    }
  }
  // Read without defaults, so a resolution of 0 means that the tag is absent.
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &read.xDpi);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &read.yDpi);
  read.photometric = photometric;
  // The defaulted form fills in the value the TIFF standard assumes when a tag is not written, for
  // example no predictor.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &read.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &read.predictor);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &read.resolutionUnit);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &read.inkSet);
  uint16_t extraCount = 0;
  const uint16_t* extraTypes = nullptr;
  // The array stays libtiff's own and is copied before the file is closed, as is the colour
  // profile below.
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1) {
    read.extraSamples.assign(extraTypes, extraTypes + extraCount);
  }
  read.strips = TIFFNumberOfStrips(tiff);
  uint32_t profileSize = 0;
  const uint8_t* profile = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1) {
    read.iccProfile.assign(profile, profile + profileSize);
  }
  TIFFClose(tiff);
  return read;
}

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, which
// OnJpegError casts to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp in DecodeJpeg,
// which then gives false.
void OnJpegError(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
}

// Nothing with a destructor lives here: libjpeg's errors jump out of it.
bool DecodeJpeg(jpeg_decompress_struct& jpeg, JpegErrors& errors, std::FILE* file, unsigned scale,
                JpegRead& read) {
  // Set before any libjpeg call, as even creating the decompressor can raise an error.
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  // Must come before the header is read, for libjpeg otherwise discards the APP2 markers that
  // carry the colour profile.
  jpeg_save_markers(&jpeg, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&jpeg, TRUE);
  // Reading the header resets the scale, and starting decompression fixes the output size from it,
  // so it is set between the two. At scale 8 a side of 100 pixels becomes 13, rounded up.
  jpeg.scale_denom = scale;
  jpeg_start_decompress(&jpeg);
  read.picture =
      Picture(static_cast<int32_t>(jpeg.output_width), static_cast<int32_t>(jpeg.output_height),
              jpeg.output_components == 3 ? PixelKind::Rgb : PixelKind::Grey);
  // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop.
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = read.picture.Row(static_cast<int32_t>(jpeg.output_scanline));
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  read.densityUnit = jpeg.density_unit;
  read.xDensity = jpeg.X_density;
  read.yDensity = jpeg.Y_density;
  JOCTET* profile = nullptr;
  unsigned profileSize = 0;
  if (jpeg_read_icc_profile(&jpeg, &profile, &profileSize)) {
    read.iccProfile.assign(profile, profile + profileSize);
    // libjpeg allocates the joined profile with malloc and leaves freeing it to the caller.
    std::free(profile);
  }
  jpeg_finish_decompress(&jpeg);
  return true;
}

}  // namespace

JpegRead ReadJpeg(const std::filesystem::path& path, unsigned scale) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
  // Zeroed so that the destroy call below is valid even if creation fails. This and the picture
  // live here, outside the function that errors jump out of, so their cleanup runs either way.
  jpeg_decompress_struct jpeg{};
  JpegErrors errors{};
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &OnJpegError;
  JpegRead read;
  const bool decoded = DecodeJpeg(jpeg, errors, file, scale, read);
  jpeg_destroy_decompress(&jpeg);
  std::fclose(file);
  if (!decoded) throw std::runtime_error("cannot decode " + path.string());
  return read;
}
