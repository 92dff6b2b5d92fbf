/*
 * Turns numbers no picture can have into a Failure that quotes them. CheckPictureHeader has to
 * pass first: ClaimedRowBytes casts width and depth to unsigned, where a negative value would
 * become a huge one. CheckClaimFitsFile builds on that row size and weighs the whole picture
 * against the file or, for a partial read, against a fixed ceiling.
 */
#include "read/header_checks.h"

#include "support/errors.h"

namespace meps {

namespace {

// The filter's pixel register holds four bytes.
constexpr int32_t kDeepestPixel = 32;
constexpr uint32_t kLargestPalette = 256;

}  // namespace

void CheckPictureHeader(const Header& header) {
  if (header.width < 1 || header.height < 1) {
    throw Failure("the header gives a picture of " + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + " pixels");
  }
  if (header.bitsPerPixel < 1 || header.bitsPerPixel > kDeepestPixel) {
    throw Failure("the header gives " + std::to_string(header.bitsPerPixel) +
                  " bits per pixel, which no picture has");
  }
  if (header.paletteSize > kLargestPalette) {
    throw Failure("the header gives a palette of " + std::to_string(header.paletteSize) +
                  " entries");
  }
}

// Adding 7 rounds up to a whole byte: 10 pixels of 1 bit give 17 / 8 = 2.
uint64_t ClaimedRowBytes(const Header& header) {
  // At most (2^31 - 1) * 32 bits: far inside 64 bits.
  return (static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.bitsPerPixel) + 7) / 8;
}

void CheckClaimFitsFile(const Header& header, uint32_t fileSize, bool partial) {
  const uint64_t rowBytes = ClaimedRowBytes(header);
  const auto rows = static_cast<uint64_t>(header.height);
  const uint64_t holds = fileSize / 2;
  // rows * rowBytes below 2^31 * 2^33: no overflow.
  const uint64_t claimed = rows * rowBytes;
  const std::string claim = "the header claims " + std::to_string(rows) + " rows of " +
                            std::to_string(rowBytes) + " bytes";
  // The file's size plays no part here; a claim of exactly the limit passes.
  if (partial && claimed > kLargestPartialPicture) {
    throw Failure(claim + ", more than --partial fills in (" +
                  WithThousands(kLargestPartialPicture) + " bytes)");
  }
  if (!partial && claimed > holds) {
    throw Failure(claim + "; the file holds at most " + WithThousands(holds) +
                  " bytes of pixel data");
  }
}

std::string WithThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is left: in 4600 at i = 1, with three to go.
    // Testing i keeps 123456 from starting with one.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace meps
