// What the reading API's tests share: files the EPS writer makes, a decode
// through the API into a buffer with padding, and the same picture read the
// way meps convert reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "meps/read.h"
#include "picture/picture.h"
#include "read/colour.h"
#include "read/picture_reading.h"
#include "testing/temp_folder.h"

namespace readtest {

struct FileCase {
  const char* name;
  epswriter::Image image;
  epswriter::Options options;
};

// Every layout the filter reads, odd sizes, the rows top down of a file
// with a duotone block, the other route, a clipping path and a preview.
std::vector<FileCase> FileCases();
void PrintTo(const FileCase& file, std::ostream* out);
std::string CaseName(const testing::TestParamInfo<FileCase>& info);

// A test of each file case, the file written into a folder of its own.
class WrittenFileTest : public testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    path = folder.Write("in.eps", epswriter::WriteEps(GetParam().image, GetParam().options)).path;
  }
  TempFolder folder;
  std::filesystem::path path;
};

// The padding bytes of a decode's rows are set to this beforehand.
inline constexpr uint8_t kPadding = 0xA5;

struct Decoded {
  int status = MEPS_READ_OK;
  std::string message;
  uint32_t filterCode = 0;
  meps_read_image image{};
  std::size_t stride = 0;
  std::vector<uint8_t> buffer;
};

// Opens path, plans and decodes request into rows padding bytes longer
// than the plan's.
Decoded DecodeFile(const std::filesystem::path& path, const meps_read_request& request,
                   std::size_t padding = 3);

// The rows of decoded equal picture's, and the padding is untouched.
void ExpectPixels(const Decoded& decoded, const meps::Picture& picture);

// What meps convert reads of path for the region, with the filter's code
// when it fails.
struct Internal {
  std::optional<meps::Imported> imported;
  std::string failure;
  uint32_t filterCode = 0;
};
Internal ReadInternally(const std::filesystem::path& path, const meps::PictureRequest& request,
                        bool partial = false);

// picture in the output format, as meps convert writes it: CMYK into sRGB
// through transform (the formula without one), RGBA opaque.
meps::Picture InFormat(const meps::Picture& picture, meps_read_format format,
                       const meps::CmykToRgb* transform);

// Ghostscript's default profile, as meps convert uses it without options.
const meps::CmykToRgb& DefaultTransform();

}  // namespace readtest
