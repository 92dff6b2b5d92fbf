// The resampled import: whole source rows and pixels are dropped by integer
// accumulators until the target size remains.
#pragma once

#include <cstdint>
#include <vector>

#include "import/import_plan.h"
#include "record/status.h"
#include "stream/eps_stream.h"

// Whole-byte pixels fit the decoder's 4-byte pixel register; other depths
// would never advance it (errorUnsupported).
Status CheckResamplable(const ImportPlan& plan);

// Decodes one whole source row into sourceRow (reused across rows) and
// resamples it to size bytes in buffer. False when the data ends first.
bool ResampleRow(CMEPSStream& stream, const ImportPlan& plan, std::vector<uint8_t>& sourceRow,
                 uint8_t* buffer, int32_t size);
