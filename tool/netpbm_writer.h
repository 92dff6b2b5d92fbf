// The Netpbm formats, written by hand: PBM, PGM, PPM and PAM.
#pragma once

#include <filesystem>

#include "tool/picture.h"

namespace meps {

class Progress;

enum class Format;

// Writes picture, of a kind format holds as it is, through a copy of
// descriptor, naming path in errors. Netpbm files carry no resolution.
// Throws Failure.
void WriteNetpbm(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path);

}  // namespace meps
