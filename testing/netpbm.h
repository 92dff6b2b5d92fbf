// Reads the binary Netpbm files the tool and Ghostscript write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Netpbm {
  std::string magic;  // P4, P5, P6 or P7
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;  // samples a pixel
  int32_t maxval = 0;
  std::string tupleType;  // P7 only
  std::vector<uint8_t> raster;

  // Sample c of pixel (x, y) from the top left; in P4, 1 is black.
  int Sample(int32_t x, int32_t y, int32_t c = 0) const;
};

// Throws std::runtime_error when the file is no binary Netpbm file.
Netpbm ReadNetpbm(const std::filesystem::path& path);
