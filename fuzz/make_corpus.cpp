// Writes the seed corpora: files of every route, depth, line end, DOS EPS
// kind and extra, for the header target as they are and for the import
// target behind each kind of request.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"

namespace {

using epswriter::Options;

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> SeedFiles() {
  struct Kind {
    int32_t bits, channels;
    bool fourPlane;
  };
  const Kind kinds[] = {{1, 1, false}, {8, 1, false}, {8, 3, false}, {8, 4, false}, {8, 4, true}};
  std::vector<std::string> files;
  for (const Kind& kind : kinds) {
    const epswriter::Image image =
        epswriter::Gradient(9, 5, kind.bits, kind.channels, kind.fourPlane);
    for (const auto route : {epswriter::Route::Bmp, epswriter::Route::ImageData}) {
      if (kind.fourPlane && route == epswriter::Route::ImageData) continue;
      Options options;
      options.route = route;
      options.hexDigitsPerLine = 16;
      files.push_back(epswriter::WriteEps(image, options));
      options.lineEnd =
          route == epswriter::Route::Bmp ? epswriter::LineEnd::Lf : epswriter::LineEnd::Cr;
      options.noteBlock = route == epswriter::Route::Bmp;
      options.duotone = std::vector<uint8_t>{1, 2, 3, 4, 5};
      options.clippingPath = epswriter::ClippingPath{
          {{'m', {1, 1}}, {'l', {5, 1}}, {'C', {5, 2, 6, 3, 5, 4}, true}}, std::nullopt};
      files.push_back(epswriter::WriteEps(image, options));
      options.lineEnd = epswriter::LineEnd::CrLf;
      options.tiffPreview = true;
      files.push_back(epswriter::WriteEps(image, options));
      options.wmfPreview = true;
      options.extrasPlace = epswriter::ExtrasPlace::AfterImage;
      files.push_back(epswriter::WriteEps(image, options));
    }
  }
  return files;
}

// Flags (thumbnail 1, no thumbnail import 2, resample 4, decline 8, no
// header message 16), crop edges, host failures, palette size.
std::string Request(uint8_t flags, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  std::string request(1, static_cast<char>(flags));
  for (const int16_t edge : {left, top, right, bottom}) {
    request += static_cast<char>(edge & 0xFF);
    request += static_cast<char>((edge >> 8) & 0xFF);
  }
  request += '\0';
  request += '\x10';
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HEADER_DIR IMPORT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path headerDir = argv[1];
  const std::filesystem::path importDir = argv[2];
  std::filesystem::create_directories(headerDir);
  std::filesystem::create_directories(importDir);
  const std::string requests[] = {Request(0, 0, 0, 0, 0), Request(0, 2, 1, 6, 3),
                                  Request(4, 0, 0, 3, 2), Request(1, 0, 0, 0, 0)};
  int n = 0;
  for (const std::string& file : SeedFiles()) {
    Write(headerDir / ("seed-" + std::to_string(n) + ".eps"), file);
    Write(importDir / ("seed-" + std::to_string(n) + ".bin"), requests[n % 4] + file);
    ++n;
  }
  // 1-bit rows of several groups of four bytes and one to three after them,
  // resampled to their own width and to less.
  for (const int16_t width : {int16_t{45}, int16_t{83}, int16_t{100}}) {
    const std::string file = epswriter::WriteEps(epswriter::Gradient(width, 4, 1, 1));
    for (const int32_t target : {int32_t{width}, width * 2 / 3}) {
      Write(
          importDir / ("resample-" + std::to_string(width) + "-" + std::to_string(target) + ".bin"),
          Request(4, 0, 0, static_cast<int16_t>(target - 1), 2) + file);
    }
  }
  return 0;
}
