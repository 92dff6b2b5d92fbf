// The Windows rectangle functions and MulDiv. On Windows the system's own
// are used; elsewhere these follow the Windows rules exactly.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"

#ifndef _WIN32
using BOOL = int32_t;

BOOL CopyRect(RECT* dst, const RECT* src);
// True when right <= left or bottom <= top.
BOOL IsRectEmpty(const RECT* rect);
BOOL SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The overlap of a and b, or (0, 0, 0, 0) when they do not overlap; true
// when the overlap is not empty.
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
// number * numerator / denominator with a 64-bit intermediate, rounded half
// away from zero; -1 when denominator is 0 or the result leaves 32 bits.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);
#endif
