// PNG's row filters and the choice of one per row, as libpng chooses by
// default: for samples of 8 bits, the filter whose bytes have the least
// sum of magnitudes (each taken as a signed byte); for fewer bits, none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meps {

enum class RowFilter : uint8_t { None, Sub, Up, Average, Paeth };

// What a row's filtering needs: the row, the one above it (all zeros for
// the first row) and the bytes a whole pixel takes (at least 1).
struct RowContext {
  const uint8_t* row;
  const uint8_t* above;
  std::size_t bytes;
  std::size_t pixelBytes;
};

// Writes the chosen filter's type byte then its bytes into out
// (bytes + 1 of them); scratch holds 4 * bytes. The plain rule a byte at a
// time; FilterBest the same choice and bytes in the widest vectors the
// processor has.
void FilterBestPlain(const RowContext& context, uint8_t* out, uint8_t* scratch);
void FilterBest(const RowContext& context, uint8_t* out, uint8_t* scratch);

#if defined(__SSE2__)
// 16 and 32 bytes at a time, for tests of each; AVX2 only where
// ProcessorHasAvx2.
void FilterBestSse2(const RowContext& context, uint8_t* out, uint8_t* scratch);
void FilterBestAvx2(const RowContext& context, uint8_t* out, uint8_t* scratch);
bool ProcessorHasAvx2();
#endif

}  // namespace meps
