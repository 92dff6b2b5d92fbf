// The stream's primitives and the row decoders on their own, in MB/s of the
// EPS text they pass over.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "filter/filter_objects.h"
#include "header/read_eps_header.h"
#include "import/row_geometry.h"
#include "kernels/kernels.h"
#include "record/record_memory.h"
#include "testing/records.h"
#include "testing/temp_folder.h"

namespace {

// A file in a temporary folder for as long as the benchmark runs.
class BenchInput {
 public:
  explicit BenchInput(const std::string& text)
      : m_file(m_folder.Write("input.eps", text)), m_name(m_file.Path16()) {
    m_record.fileName = m_name.c_str();
    m_record.fileSize = m_file.Size();
    m_record.rowCallback = &Accept;
  }

  FLTCLIPDATA& Record() { return m_record; }
  int64_t Size() const { return m_record.fileSize; }

 private:
  static uint8_t Accept(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t) {
    return 1;
  }

  TempFolder m_folder;
  TestFile m_file;
  std::u16string m_name;
  FLTCLIPDATA m_record = MakeHostRecord();
};

// About 16 MB of image data of one kind.
std::string Image(int32_t sampleBits, int32_t channels, bool fourPlane) {
  const int32_t width = 4096 / (fourPlane ? 4 : channels);
  const int32_t height = sampleBits == 1 ? 16384 : 2048;
  return epswriter::WriteEps(epswriter::Gradient(width, height, sampleBits, channels, fourPlane));
}

BenchInput& Grey() {
  static BenchInput input(Image(8, 1, false));
  return input;
}

void BM_FindKeywordHitEarly(benchmark::State& state) {
  CMEPSStream stream(Grey().Record());
  for (auto _ : state) {
    stream.RewindToPostScript();
    benchmark::DoNotOptimize(stream.FindKeyword("EndPageSetup"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.Cursor());
}

void BM_FindKeywordMiss(benchmark::State& state) {
  CMEPSStream stream(Grey().Record());
  for (auto _ : state) {
    stream.RewindToPostScript();
    benchmark::DoNotOptimize(stream.FindKeyword("SetClippingRegion"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Grey().Size());
}

void BM_ReadHexByte(benchmark::State& state) {
  CMEPSStream stream(Grey().Record());
  for (auto _ : state) {
    stream.FindImageData();
    uint64_t sum = 0;
    for (uint8_t byte = 0; stream.ReadHexByte(byte) != 0;) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Grey().Size());
}

// The dialect's hex lines: 64 to 255 digits, then CR LF or CR, some with a
// blank after each digit pair.
struct HexLayout {
  const char* name;
  int32_t digitsPerLine;
  epswriter::LineEnd lineEnd;
  bool blanks;
};

constexpr HexLayout kHexLayouts[] = {{"64 CR LF", 64, epswriter::LineEnd::CrLf, false},
                                     {"255 CR LF", 255, epswriter::LineEnd::CrLf, false},
                                     {"255 CR", 255, epswriter::LineEnd::Cr, false},
                                     {"64 CR LF blanks", 64, epswriter::LineEnd::CrLf, true}};

BenchInput& GreyLaidOut(std::size_t layout) {
  static std::unique_ptr<BenchInput> inputs[std::size(kHexLayouts)];
  if (!inputs[layout]) {
    const HexLayout& chosen = kHexLayouts[layout];
    epswriter::Options options;
    options.hexDigitsPerLine = chosen.digitsPerLine;
    options.lineEnd = chosen.lineEnd;
    options.blanksBetweenDigits = chosen.blanks;
    inputs[layout] = std::make_unique<BenchInput>(
        epswriter::WriteEps(epswriter::Gradient(4096, 2048, 8, 1), options));
  }
  return *inputs[layout];
}

// The kernel table the benchmark's first argument picks (0 portable,
// 1 SSSE3, 2 AVX2, 3 AVX-512, as far as the processor runs them) in use
// while it runs, and the processor's choice after.
class TableInUse {
 public:
  explicit TableInUse(benchmark::State& state) {
    const auto tables = SupportedKernelTables();
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= tables.size()) {
      state.SkipWithError("this processor cannot run the kernels");
      return;
    }
    m_table = tables[index];
    UseKernels(*m_table);
  }
  ~TableInUse() { UseKernels(m_chosen); }
  TableInUse(const TableInUse&) = delete;
  TableInUse& operator=(const TableInUse&) = delete;

  // Null when the processor cannot run it.
  const KernelTable* Table() const { return m_table; }

 private:
  const KernelTable& m_chosen = Kernels();
  const KernelTable* m_table = nullptr;
};

// The second argument picks the layout of the lines.
void BM_ReadHexBytes(benchmark::State& state) {
  const TableInUse inUse(state);
  if (inUse.Table() == nullptr) return;
  const auto layout = static_cast<std::size_t>(state.range(1));
  BenchInput& input = GreyLaidOut(layout);
  state.SetLabel(std::string(inUse.Table()->name) + ", " + kHexLayouts[layout].name);
  CMEPSStream stream(input.Record());
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) {
    stream.FindImageData();
    while (stream.ReadHexBytes(buffer.data(), static_cast<int32_t>(buffer.size())) != 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.Size());
}

// The tool's placement of one 4096-byte row, in bytes of the filter's row;
// the second argument picks the palette look-up (0) or the 1-bit
// inversion (1).
void BM_PlaceRow(benchmark::State& state) {
  const TableInUse inUse(state);
  if (inUse.Table() == nullptr) return;
  const bool lookUp = state.range(1) == 0;
  state.SetLabel(std::string(inUse.Table()->name) + (lookUp ? ", palette look-up" : ", inversion"));
  std::array<uint8_t, 3 * 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  const WidePalette wide = Widened(palette);
  std::vector<uint8_t> row(4096);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> placed(3 * row.size());
  for (auto _ : state) {
    if (lookUp) {
      Kernels().lookUpTriples(row.data(), row.size(), wide, placed.data());
    } else {
      Kernels().invertBytes(row.data(), row.size(), placed.data());
    }
    benchmark::DoNotOptimize(placed.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}

// Every row of the file through ReadRow alone, after one Prepare, each to
// rowBytes bytes (0: as many as a source row has).
template <typename Filter>
void DecodeRows(benchmark::State& state, BenchInput& input, RECT target, int32_t rowBytes = 0) {
  FLTCLIPDATA& record = input.Record();
  if (ReadEpsHeader(record) == 0) state.SkipWithError("no header");
  record.cropRect = target;
  for (auto _ : state) {
    Filter filter(record);
    if (filter.Prepare() == 0) state.SkipWithError("not prepared");
    CMEPSFilter& decoder = filter;
    const int32_t size = rowBytes != 0 ? rowBytes : RowBytes(record.dataBitsPerPixel, record.width);
    std::vector<uint8_t> row(static_cast<std::size_t>(size) + 16);
    filter.FindImageData();
    for (int32_t y = 0; y < record.height; ++y) {
      if (decoder.ReadRow(row.data(), size, 0) == 0) break;
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.Size());
  ReleaseAttached(record);
}

void BM_ReadRow(benchmark::State& state) {
  static BenchInput inputs[] = {BenchInput(Image(1, 1, false)), BenchInput(Image(8, 1, false)),
                                BenchInput(Image(8, 3, false)), BenchInput(Image(8, 4, false)),
                                BenchInput(Image(8, 4, true))};
  DecodeRows<CMEPSFilter>(state, inputs[state.range(0)], RECT{0, 0, 0, 0});
}

void BM_ResampleReadRow(benchmark::State& state) {
  static BenchInput inputs[] = {BenchInput(Image(1, 1, false)), BenchInput(Image(8, 1, false)),
                                BenchInput(Image(8, 3, false))};
  // The target as wide as the source: every source row resampled once.
  DecodeRows<CMEPSResample>(state, inputs[state.range(0)], RECT{0, 0, 1 << 20, 1 << 20});
}

// The 1-bit file (4096 pixels wide) resampled to a target width in pixels:
// at its own width, by a little, and by factors of 2, 3, 8 and 40.
void BM_ResampleOneBit(benchmark::State& state) {
  static BenchInput input(Image(1, 1, false));
  const auto width = static_cast<int32_t>(state.range(0));
  DecodeRows<CMEPSResample>(state, input, RECT{0, 0, width - 1, 1 << 20}, RowBytes(1, width));
}

}  // namespace

BENCHMARK(BM_FindKeywordHitEarly);
BENCHMARK(BM_FindKeywordMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHexByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHexBytes)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceRow)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
// 0: 1 bit, 1: 8 bits, 2: 24 bits, 3: 32 bits interleaved, 4: 32 bits in four planes
BENCHMARK(BM_ReadRow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleReadRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleOneBit)
    ->Arg(4096)
    ->Arg(4000)
    ->Arg(2048)
    ->Arg(1365)
    ->Arg(512)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
