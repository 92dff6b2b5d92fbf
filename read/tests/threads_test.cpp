// Contexts on several threads at once, as GTK, Qt and libvips read: each
// decode gives what it gives alone, whatever the others read meanwhile,
// and one CMYK transform serves them all.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "read/tests/read_fixtures.h"
#include "testing/temp_folder.h"

namespace {

// Whole in RGBA (CMYK through the default profile), cropped, resampled,
// and the thumbnail where there is a preview.
std::vector<meps_read_request> Requests() {
  meps_read_request whole;
  meps_read_request_init(&whole);
  whole.format = MEPS_READ_RGBA8;
  whole.threads = 2;
  meps_read_request crop = whole;
  crop.region = MEPS_READ_CROP;
  crop.format = MEPS_READ_NATIVE;
  crop.left = 2;
  crop.top = 3;
  crop.right = 9;
  crop.bottom = 7;
  meps_read_request resample = whole;
  resample.region = MEPS_READ_RESAMPLE;
  resample.width = 5;
  resample.height = 4;
  meps_read_request thumbnail = whole;
  thumbnail.region = MEPS_READ_THUMBNAIL;
  return {whole, crop, resample, thumbnail};
}

// Every result of one file: status, words and pixels of each request, and
// the path in SVG.
std::vector<std::string> ReadAll(const std::filesystem::path& path) {
  std::vector<std::string> results;
  for (const meps_read_request& request : Requests()) {
    const readtest::Decoded decoded = readtest::DecodeFile(path, request);
    results.push_back(std::to_string(decoded.status) + decoded.message +
                      std::string(decoded.buffer.begin(), decoded.buffer.end()));
  }
  meps_read_ctx* ctx = meps_read_new();
  meps_read_extras extras{};
  const int status = meps_read_open_path(ctx, path.c_str()) == MEPS_READ_OK
                         ? meps_read_get_extras(ctx, &extras)
                         : MEPS_READ_ERR_FILE;
  results.push_back(status == MEPS_READ_OK ? extras.path_svg : meps_read_message(ctx));
  meps_read_free(ctx);
  return results;
}

TEST(ReadApiThreads, DecodeAsTheyDoInTurn) {
  TempFolder folder;
  std::vector<std::filesystem::path> paths;
  for (const readtest::FileCase& file : readtest::FileCases()) {
    paths.push_back(
        folder.Write(std::string(file.name) + ".eps", epswriter::WriteEps(file.image, file.options))
            .path);
  }
  std::vector<std::vector<std::string>> inTurn;
  for (const auto& path : paths) inTurn.push_back(ReadAll(path));

  constexpr int kRounds = 3;
  std::vector<std::vector<std::vector<std::string>>> atOnce(paths.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      threads.emplace_back([&, i] {
        for (int round = 0; round < kRounds; ++round) atOnce[i].push_back(ReadAll(paths[i]));
      });
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (const auto& results : atOnce[i]) EXPECT_EQ(results, inTurn[i]) << paths[i];
  }
}

}  // namespace
