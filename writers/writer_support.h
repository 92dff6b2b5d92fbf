// What the picture writers share: a stdio stream of their own over the
// output's descriptor, the resolution in each format's unit, and progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "picture/picture.h"

namespace meps {

class Progress;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A descriptor of the caller's own, for a writer that closes what it is
// given. Throws Failure.
int Duplicate(int descriptor, const std::filesystem::path& path);
// A stream over a copy of descriptor. Throws Failure.
File OpenForWriting(int descriptor, const std::filesystem::path& path);
// Throws Failure when anything written to file was lost.
void Close(File file, const std::filesystem::path& path);

uint32_t PixelsPerMetre(int32_t pixelsPerKilometre);
double DotsPerInch(int32_t pixelsPerKilometre);
// Both resolutions known (above 0).
bool HasResolution(const Picture& picture);

// rows of height written, on progress if given.
void ShowRowsWritten(Progress* progress, int32_t rows, int32_t height);

}  // namespace meps
