// Reads the PNG, TIFF and JPEG files the tool and Ghostscript write, with
// libpng, libtiff and libjpeg, into pictures of the kind the file holds.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "picture/picture.h"

struct PngRead {
  meps::Picture picture;
  bool physical = false;  // a pHYs chunk
  png_uint_32 xPerMetre = 0;
  png_uint_32 yPerMetre = 0;
  bool srgb = false;  // an sRGB chunk
};

// Grey of 1, 2, 4 or 8 bits, RGB or RGBA, as stored. Throws
// std::runtime_error when the file cannot be opened.
PngRead ReadPng(const std::filesystem::path& path);

struct TiffRead {
  meps::Picture picture;
  float xDpi = 0;
  float yDpi = 0;
  std::vector<uint8_t> iccProfile;
  // Tags as libtiff gives them, its defaults for those not written.
  uint16_t photometric = 0;
  uint16_t compression = 0;
  uint16_t predictor = 0;
  uint16_t resolutionUnit = 0;
  uint16_t inkSet = 0;
  std::vector<uint16_t> extraSamples;
  uint32_t strips = 0;
};

// Min-is-black grey of 1, 2, 4 or 8 bits, RGB, RGBA or CMYK, as stored,
// read a scanline at a time as most readers do. Throws std::runtime_error
// when the file cannot be opened.
TiffRead ReadTiff(const std::filesystem::path& path);

struct JpegRead {
  meps::Picture picture;  // 8-bit grey or RGB
  int densityUnit = 0;    // 1: dots per inch
  int xDensity = 0;
  int yDensity = 0;
  std::vector<uint8_t> iccProfile;  // from the APP2 markers
};

// Decoded with libjpeg, 1 / scale of its size (1, 2, 4 or 8). Throws
// std::runtime_error when the file cannot be opened or decoded.
JpegRead ReadJpeg(const std::filesystem::path& path, unsigned scale = 1);
