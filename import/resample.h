// The resampled import: whole source rows and pixels are dropped by integer
// accumulators until the target size remains.
#pragma once

#include <cstdint>
#include <vector>

#include "import/import_plan.h"
#include "record/status.h"
#include "stream/eps_stream.h"

// The 1-bit rule, a byte at a time. The accumulator counts bytes while it
// steps bit by bit, so output bit k (over all 8 * size bits, from the top
// bit of byte 0) is source bit ceil((k + 1) * sourceBytes / size) - 1,
// fill bits of the last byte included. Which bits of each source byte that
// keeps is worked out once for a pair of row sizes; each row then costs one
// table look-up per source byte.
class OneBitResampler {
 public:
  // Writes all size bytes of buffer from the sourceBytes bytes of source
  // (at least 1: the import refuses rows of no bits).
  void Resample(const uint8_t* source, int32_t sourceBytes, uint8_t* buffer, int32_t size);

  // Four source bytes: the bits kept of each, and where they go.
  struct KeptGroup {
    uint8_t masks[4];   // each byte's mask of kept bits
    uint8_t shifts[3];  // bits kept of the second, of the fourth, of the last two
    uint8_t count;      // bits kept of all four
  };

 private:
  void KeepBitsFor(int32_t sourceBytes, int32_t size);

  std::vector<KeptGroup> m_groups;  // the source row's bytes in groups of four
  // The resampled row, with room for whole 8-byte stores past its end.
  std::vector<uint8_t> m_output;
  int32_t m_sourceBytes = 0;
  int32_t m_size = 0;
};

// What a resampled import keeps from row to row.
struct ResampleScratch {
  std::vector<uint8_t> sourceRow;  // one source row, decoded before it is resampled
  OneBitResampler oneBit;
};

// Whole-byte pixels fit the decoder's 4-byte pixel register; other depths
// would never advance it (errorUnsupported).
Status CheckResamplable(const ImportPlan& plan);

// Decodes one whole source row and resamples it to size bytes in buffer.
// False when the data ends first.
bool ResampleRow(CMEPSStream& stream, const ImportPlan& plan, ResampleScratch& scratch,
                 uint8_t* buffer, int32_t size);
