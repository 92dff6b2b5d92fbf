// One source row of hexadecimal pixel data into a row buffer, keeping the
// plan's columns and consuming exactly the source row.
#pragma once

#include <cstdint>

#include "import/import_plan.h"
#include "stream/eps_stream.h"

// Decodes the next source row into buffer (size bytes, cleared by the
// caller), leaving out leftBits bits at the row's start. False when the
// data ends first (in the four-plane layout: before the row begins).
bool DecodeRow(CMEPSStream& stream, const ImportPlan& plan, uint8_t* buffer, int32_t size,
               int32_t leftBits);
