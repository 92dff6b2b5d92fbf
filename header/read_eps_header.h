// Recognises the paint program's EPS files and fills the record's header.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"
#include "stream/eps_stream.h"

// 1 when the header was read and the record filled; 0 with errorCode set.
int32_t ReadEpsHeader(FLTCLIPDATA& record);

// The creator check both header readers begin with: "Tavro MOSAIC-WERK" and
// a version of 7 or more on its line. 0, or the code the read fails with.
uint32_t CheckCreator(CMEPSStream& stream);
