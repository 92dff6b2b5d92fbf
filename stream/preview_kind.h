// Which preview a DOS EPS file carries for thumbnails: its WMF section when
// the header gives one, else its TIFF section. The filter and the meps tool
// read the header alike.
#pragma once

#include <cstdint>

enum PreviewKind : uint32_t { PreviewWmf = 0, PreviewTiff = 1, PreviewNone = 2 };
