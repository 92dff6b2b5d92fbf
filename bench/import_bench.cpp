// Import speed on large generated files, beside the speed of simply reading
// the same file through the stream's window. Figures are MB/s of EPS text.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/peak_memory.h"
#include "eps_writer/eps_writer.h"
#include "host/fltclipdata.h"
#include "stream/eps_stream.h"
#include "testing/records.h"
#include "testing/temp_folder.h"

namespace {

// Records keep a bare pointer into name, so an entry has to stay in place and unchanged while a
// record uses it. An empty name marks a file not written yet.
struct BenchFile {
  TestFile file;
  std::u16string name;
};

// About 100 MB of hex text for each kind, written once per run into a
// folder removed again at its end.
const BenchFile& FileFor(int32_t sampleBits, int32_t channels) {
  static const TempFolder folder;
  static std::map<int32_t, BenchFile> written;
  // The key holds both arguments, 83 for 8 bits and 3 channels, and stays unambiguous below 10
  // channels. References into a std::map survive later insertions, which the returned one relies
  // on.
  BenchFile& file = written[sampleBits * 10 + channels];
  if (!file.name.empty()) return file;
  // At 8 bits, one channel gives rows of 8192 bytes and three give 8192 / 3 = 2730 pixels or 8190
  // bytes; at two digits a byte, 6400 rows make about 105 million digits.
  const int32_t width = 8192 / channels;
  const int32_t height = 6400;
  epswriter::Options options;
  // Zero puts a whole row's digits on one line, 16384 of them for the 8-bit grey file.
  options.hexDigitsPerLine = 0;
  const std::string text =
      epswriter::WriteEps(epswriter::Gradient(width, height, sampleBits, channels), options);
  file.file = folder.Write("bench-" + std::to_string(sampleBits * channels) + ".eps", text);
  file.name = file.file.Path16();
  return file;
}

uint8_t TouchRow(void* data, int32_t, int32_t, int32_t, int32_t, int32_t bytes, int32_t,
                 uint64_t context) {
  auto* sum = reinterpret_cast<uint64_t*>(context);
  const auto* row = static_cast<const uint8_t*>(data);
  // The guard avoids reading row[-1] when a row comes with no bytes.
  if (bytes > 0) *sum += row[0] + row[bytes - 1];
  return 1;
}

void BM_ReadThroughWindow(benchmark::State& state) {
  const BenchFile& file = FileFor(8, 1);
  FLTCLIPDATA record = MakeHostRecord();
  record.fileName = file.name.c_str();
  record.fileSize = file.file.Size();
  for (auto _ : state) {
    CMEPSStream stream(record);
    uint64_t sum = 0;
    for (int32_t position = 0; position < stream.End(); position += 64) {
      stream.SetCursor(position);
      stream.LoadWindow();
      sum += stream.WindowByte();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.file.Size());
}

// Messages 3, 1 and 6 over the whole file; with resample set, to half the
// width and height.
void RunImports(benchmark::State& state, bool resample) {
  const auto sampleBits = static_cast<int32_t>(state.range(0));
  const auto channels = static_cast<int32_t>(state.range(1));
  const BenchFile& file = FileFor(sampleBits, channels);
  uint64_t sum = 0;
  // Stands after FileFor, so that the text it may just have generated does not count towards the
  // peak.
  ResetPeakMemory();
  for (auto _ : state) {
    FLTCLIPDATA record = MakeHostRecord();
    record.fileName = file.name.c_str();
    record.fileSize = file.file.Size();
    record.rowCallback = &TouchRow;
    record.callbackContext = reinterpret_cast<uint64_t>(&sum);
    if (resample) {
      record.flags = flagResample;
      // The edges are inclusive: 4095 and 3199 ask for 4096 x 3200 pixels of the grey file, and
      // 1364 for 1365 columns of the RGB one.
      record.cropRect = RECT{0, 0, 8192 / channels / 2 - 1, 6400 / 2 - 1};
    }
    // A failed header read skips the import, but message 6 below still goes out for the record.
    if (FilterEntry(MsgReadHeader, &record) == 0 || FilterEntry(MsgImport, &record) == 0) {
      state.SkipWithError("import failed");
    }
    FilterEntry(MsgRelease, &record);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.file.Size());
  state.counters["peak_KiB"] = static_cast<double>(PeakMemory()) / 1024.0;
}

void BM_Import(benchmark::State& state) {
  RunImports(state, false);
}
void BM_ResampledImport(benchmark::State& state) {
  RunImports(state, true);
}

}  // namespace

BENCHMARK(BM_ReadThroughWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Args({8, 1})->Args({8, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampledImport)->Args({8, 1})->Args({8, 3})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
