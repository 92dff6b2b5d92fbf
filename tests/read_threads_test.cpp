// Reads through the loaded filter on several threads at once, as the Python
// package and the reading library's hosts make them: one library, a record
// and a picture a read, CMYK through one shared conversion. Each read must
// give what it gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "read/colour.h"
#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"
#include "read/header_checks.h"
#include "read/info_json.h"
#include "read/picture_reading.h"
#include "support/progress.h"
#include "testing/temp_folder.h"

namespace meps {

namespace {

using epswriter::Gradient;

// Every depth and both layouts, the image-data route, a duotone block with
// a clipping path (whose crops are read a second time upside down), and a
// TIFF and a metafile preview.
std::vector<std::string> ReadFiles() {
  epswriter::Options imageData;
  imageData.route = epswriter::Route::ImageData;
  epswriter::Options duotone;
  duotone.duotone = std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01, 0x0A, 0x1B, 0xFF, 0x80};
  duotone.clippingPath = {{{'m', {5, 5}}, {'l', {30, 6}}, {'L', {16, 25}, true}}, {}};
  epswriter::Options tiff;
  tiff.tiffPreview = true;
  epswriter::Options metafile;
  metafile.wmfPreview = true;
  return {
      epswriter::WriteEps(Gradient(37, 21, 1, 1), {}),
      epswriter::WriteEps(Gradient(37, 21, 2, 1), {}),
      epswriter::WriteEps(Gradient(37, 21, 4, 1), imageData),
      epswriter::WriteEps(Gradient(37, 21, 8, 1), duotone),
      epswriter::WriteEps(Gradient(37, 21, 8, 3), metafile),
      epswriter::WriteEps(Gradient(120, 90, 8, 4), tiff),
      epswriter::WriteEps(Gradient(120, 90, 8, 4, true), {}),
      epswriter::WriteEps(Gradient(120, 90, 8, 4), imageData),
  };
}

enum class Read { Whole, Crop, Resample, Thumbnail, Extras };
constexpr Read kReads[] = {Read::Whole, Read::Crop, Read::Resample, Read::Thumbnail, Read::Extras};

std::string Summary(const Picture& picture) {
  return std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " +
         std::string(KindName(picture.kind)) + " " + std::to_string(picture.xResolution) + "," +
         std::to_string(picture.yResolution) + " " +
         std::string(picture.pixels.begin(), picture.pixels.end());
}

PictureRequest RequestFor(Read read) {
  PictureRequest request;
  if (read == Read::Crop) request.crop = RECT{3, 2, 30, 17};
  if (read == Read::Resample) {
    request.resample = Size{12, 7};
    request.resampleGiven = "12x7";
  }
  return request;
}

// What a read gives, pixels and words, or what it fails with.
std::string ReadThrough(const FilterLibrary& filter, const CmykConversion& cmyk,
                        const std::filesystem::path& path, Read read) {
  try {
    const EpsInput input(path);
    FilterSession session(filter, input);
    const Header header = session.ReadHeader(read == Read::Thumbnail ? flagThumbnail : 0);
    if (read == Read::Thumbnail) return Summary(ImportThumbnail(session, header, input));
    CheckPictureHeader(header);
    if (read == Read::Extras) return InfoJson(input, header, ImportExtras(session, header)).dump();
    Progress silent("", false);
    Picture picture = ImportPicture(filter, session, header, PlanImport(RequestFor(read), header),
                                    input, false, silent)
                          .picture;
    if (picture.kind != PixelKind::Cmyk) return Summary(picture);
    return Summary(picture) + Summary(ConvertCmyk(picture, *cmyk.Transform(), 1));
  } catch (const std::exception& error) {
    return std::string("failed: ") + error.what();
  }
}

// N threads let go at once, each running work(t).
template <typename Work>
void OnThreads(std::size_t count, Work work) {
  std::barrier start(static_cast<std::ptrdiff_t>(count));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      work(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TEST(ThreadedReads, EachReadGetsWhatItGetsAlone) {
  const TempFolder folder;
  std::vector<std::filesystem::path> files;
  for (const std::string& text : ReadFiles()) {
    files.push_back(folder.Write("file" + std::to_string(files.size()) + ".eps", text).path);
  }
  const FilterLibrary filter(std::filesystem::path(MEPS_LIBRARY_FILE));
  const CmykConversion cmyk(std::nullopt, Intent::Relative);
  const std::size_t cases = files.size() * std::size(kReads);
  std::vector<std::string> alone;
  for (std::size_t c = 0; c < cases; ++c) {
    alone.push_back(ReadThrough(filter, cmyk, files[c % files.size()], kReads[c / files.size()]));
  }
  const auto failed = [](const std::string& outcome) { return outcome.starts_with("failed"); };
  ASSERT_EQ(std::count_if(alone.begin(), alone.end(), failed), 8)
      << "the thumbnails of files without a preview and the resampled 2- and 4-bit pictures, "
         "and nothing else, fail";

  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kRounds = 3;
  // The transform is made on the threads, by whichever CMYK read comes first.
  const CmykConversion shared(std::nullopt, Intent::Relative);
  std::atomic<int> wrong{0};
  OnThreads(kThreads, [&](std::size_t t) {
    for (std::size_t i = 0; i < kRounds * cases; ++i) {
      const std::size_t c = (t + i) % cases;
      if (ReadThrough(filter, shared, files[c % files.size()], kReads[c / files.size()]) !=
          alone[c]) {
        ++wrong;
      }
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadedReads, OneConversionMakesOneTransform) {
  const CmykConversion conversion(std::nullopt, Intent::Relative);
  constexpr std::size_t kThreads = 8;
  std::vector<const CmykToRgb*> made(kThreads);
  OnThreads(kThreads, [&](std::size_t t) { made[t] = conversion.Transform(); });
  for (const CmykToRgb* transform : made) EXPECT_EQ(transform, conversion.Transform());
}

}  // namespace meps
