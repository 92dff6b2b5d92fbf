// What the tool requires of the header the filter reports, checked before
// any arithmetic is done with it: the filter passes on whatever numbers a
// file's parameter line gives.
#pragma once

#include <cstdint>
#include <string>

#include "read/filter_session.h"

namespace meps {

// Throws Failure for a picture of less than 1 x 1 pixels, a depth outside
// 1 to 32 bits a pixel, or a palette of more than 256 entries.
void CheckPictureHeader(const Header& header);

// Bytes of pixel data the header claims: height rows of
// ceil(width * bitsPerPixel / 8) bytes. For a header CheckPictureHeader
// passed.
uint64_t ClaimedRowBytes(const Header& header);

// The largest picture --partial fills in, where the file cannot.
inline constexpr uint64_t kLargestPartialPicture = uint64_t{4} << 30;

// Throws Failure when the header claims more pixel data than a file of
// fileSize bytes can hold, two hexadecimal digits a byte: such a claim is
// refused before anything is allocated for it. With partial the missing
// rows are to be filled in, so the claim may reach past the file, up to
// kLargestPartialPicture.
void CheckClaimFitsFile(const Header& header, uint32_t fileSize, bool partial);

// 4600 as "4,600".
std::string WithThousands(uint64_t value);

}  // namespace meps
