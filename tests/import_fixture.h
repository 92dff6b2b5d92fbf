// Small files of the "@BMP" layout and an import through the entry point.
#pragma once

#include <string>
#include <vector>

#include "host/fltclipdata.h"
#include "testing/records.h"

// A "@BMP" route file whose data follows "@cc load @BMP" and a CR LF.
std::string BmpFile(int32_t width, int32_t height, int32_t sampleBits, int32_t channels,
                    const std::string& data, bool planar = false);

// Rows of an 8-bit image whose byte at column x of data row k is
// (x + 7k) & 255, one line each.
std::string CountingRows(int32_t width, int32_t height);

struct ImportRun {
  int32_t result = 0;
  uint32_t errorCode = 0;
  RowCollector host;
};

// Message 3, then message 1 with the given crop rectangle and flags, and
// the host's answer to the start call.
ImportRun RunImport(const std::string& text, RECT cropRect = {0, 0, 0, 0}, uint32_t flags = 0,
                    uint8_t startAnswer = 1);

std::vector<uint8_t> Bytes(std::initializer_list<int> values);

namespace epswriter {
struct Image;
}

// The rows a whole-image import delivers for image, in delivery order:
// 24-bit pixels as blue, green, red; four-plane rows interleaved per pixel.
std::vector<std::vector<uint8_t>> ExpectedRows(const epswriter::Image& image);

std::vector<std::vector<uint8_t>> RowsOf(const RowCollector& host);
