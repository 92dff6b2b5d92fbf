// Reads the PNG and TIFF files the tool and Ghostscript write, with libpng
// and libtiff, into pictures of the kind the file holds.
#pragma once

#include <png.h>

#include <filesystem>

#include "tool/picture.h"

struct PngRead {
  meps::Picture picture;
  png_uint_32 xPerMetre = 0;
  png_uint_32 yPerMetre = 0;
};

// Grey of 1, 2, 4 or 8 bits, RGB or RGBA, as stored. Throws
// std::runtime_error when the file cannot be opened.
PngRead ReadPng(const std::filesystem::path& path);

struct TiffRead {
  meps::Picture picture;
  float xDpi = 0;
  float yDpi = 0;
};

// Min-is-black grey of 1, 2, 4 or 8 bits, RGB, RGBA or CMYK, as stored.
// Throws std::runtime_error when the file cannot be opened.
TiffRead ReadTiff(const std::filesystem::path& path);
