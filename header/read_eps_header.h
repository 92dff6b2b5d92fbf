// Recognises the paint program's EPS files and fills the record's header.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"

// 1 when the header was read and the record filled; 0 with errorCode set.
int32_t ReadEpsHeader(FLTCLIPDATA& record);
