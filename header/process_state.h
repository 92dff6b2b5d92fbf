// The module's one process-wide state. The host's contract has the header
// read leave it for the import that follows: the filter objects read it
// where their slots begin and hand it to the decoders and the clipping path
// reader. Only the header reader writes it; calls never overlap, so nothing
// is locked. All zero at load.
#pragma once

#include <cstdint>

// Each image row is stored as four channel rows, one after the other.
// Written by the header scan, cleared by an import before its header read
// (ClearFourPlaneFlag).
extern uint32_t g_planar;

// The page point (in points) from which clipping path coordinates are
// counted, and the page extents taken as the bitmap's full width and
// height. Written only by a header read that succeeds.
extern int32_t g_originX;
extern int32_t g_originY;
extern int32_t g_scaleX;
extern int32_t g_scaleY;
