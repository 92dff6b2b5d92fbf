// Hosts that import on several threads at once (GTK, Qt and libvips all
// do): each import's result must be the one it gets alone, whatever the
// other threads read meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "host/fltclipdata.h"
#include "host/vmxflt.h"
#include "testing/records.h"

namespace {

struct ThreadFile {
  std::string text;
  bool preview;
};

// Files that differ in what the header read leaves for the import: the
// four-plane layout or interleaved pixels, and the bitmap's place on the
// page, which the clipping path's coordinates are counted from. Two have a
// preview, a TIFF and a metafile.
std::vector<ThreadFile> ThreadFiles() {
  const epswriter::ClippingPath path{
      {{'m', {20, 30}}, {'l', {120, 30}}, {'c', {150, 60, 150, 90, 120, 110}, true}}, {}};
  epswriter::Options placed;
  placed.clippingPath = path;
  placed.boxLeft = 40;
  placed.boxBottom = 25;
  epswriter::Options elsewhere = placed;
  elsewhere.route = epswriter::Route::ImageData;
  elsewhere.boxLeft = 0;
  elsewhere.boxBottom = 300;
  elsewhere.dpi = 144.0;
  epswriter::Options unplaced = placed;
  unplaced.inset = 20;
  unplaced.tiffPreview = true;
  epswriter::Options metafile;
  metafile.wmfPreview = true;
  return {
      {epswriter::WriteEps(epswriter::Gradient(160, 120, 8, 4, true), placed), false},
      {epswriter::WriteEps(epswriter::Gradient(160, 120, 8, 4, false), elsewhere), false},
      {epswriter::WriteEps(epswriter::Gradient(200, 90, 8, 3), unplaced), true},
      {epswriter::WriteEps(epswriter::Gradient(120, 160, 8, 4, true), metafile), true},
      {epswriter::WriteEps(epswriter::Gradient(120, 160, 8, 4, false), placed), false},
  };
}

struct Import {
  RECT cropRect;
  uint32_t flags;
};

// Whole, cropped and resampled, every decoder that reads the layout, and
// the preview, which the host library reads.
constexpr Import kImports[] = {
    {{0, 0, 0, 0}, 0},
    {{7, 5, 90, 60}, 0},
    {{0, 0, 53, 41}, flagResample},
    {{0, 0, 0, 0}, flagThumbnail},
};

struct Outcome {
  int32_t header = 0;
  int32_t result = 0;
  uint32_t errorCode = 0;
  std::vector<int32_t> indices;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> extras;
  // The host library's picture: width, height and channels, and its pixels.
  std::vector<int32_t> thumbnailShape;
  std::vector<uint8_t> thumbnail;

  bool operator==(const Outcome&) const = default;
};

std::vector<uint8_t> ExtrasBytes(const uint8_t* block) {
  if (block == nullptr) return {};
  const uint32_t size = uint32_t{block[0]} | uint32_t{block[1]} << 8 | uint32_t{block[2]} << 16 |
                        uint32_t{block[3]} << 24;
  return {block, block + size};
}

void KeepThumbnail(uint64_t importResult, Outcome& outcome) {
  const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(importResult);
  if (bitmap == nullptr) return;
  outcome.thumbnailShape = {bitmap->width, bitmap->height, bitmap->channels};
  const auto size =
      static_cast<std::size_t>(bitmap->rowBytes) * static_cast<std::size_t>(bitmap->height);
  outcome.thumbnail.assign(bitmap->pixels, bitmap->pixels + size);
}

// Messages 3, 1 and 6, as a host imports a file.
Outcome RunImport(const TestFile& file, const Import& import) {
  Outcome outcome;
  TestRecord record;
  record.UseName(file);
  outcome.header = FilterEntry(MsgReadHeader, record.get());
  record->cropRect = import.cropRect;
  record->flags = import.flags;
  RowCollector host;
  host.Attach(*record);
  outcome.result = FilterEntry(MsgImport, record.get());
  outcome.errorCode = record->errorCode;
  for (const DeliveredRow& row : host.rows) {
    outcome.indices.push_back(row.index);
    outcome.rows.push_back(row.data);
  }
  outcome.extras = ExtrasBytes(record->extras);
  KeepThumbnail(record->importResult, outcome);
  FMReleaseImportResult(record->importResult);
  record->importResult = 0;
  FilterEntry(MsgRelease, record.get());
  return outcome;
}

}  // namespace

TEST(ThreadedImports, EachImportGetsWhatItGetsAlone) {
  const TempFolder folder;
  const std::vector<ThreadFile> texts = ThreadFiles();
  std::vector<TestFile> files;
  for (const ThreadFile& text : texts) {
    files.push_back(folder.Write("file" + std::to_string(files.size()) + ".eps", text.text));
  }
  const std::size_t cases = files.size() * std::size(kImports);
  std::vector<Outcome> alone;
  for (std::size_t c = 0; c < cases; ++c) {
    const Import& import = kImports[c / files.size()];
    alone.push_back(RunImport(files[c % files.size()], import));
    const bool thumbnail = import.flags == flagThumbnail;
    ASSERT_EQ(alone.back().result, !thumbnail || texts[c % files.size()].preview ? 1 : 0) << c;
    ASSERT_EQ(alone.back().thumbnail.empty(), alone.back().result == 0 || !thumbnail) << c;
  }

  // Each thread starts at another case, so that different files meet.
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kRounds = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kRounds * cases; ++i) {
        const std::size_t c = (t + i) % cases;
        if (!(RunImport(files[c % files.size()], kImports[c / files.size()]) == alone[c])) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
