/*
 * Writes a Picture as a text header followed by raw binary samples. WriteNetpbm opens a stream on
 * the descriptor, puts the header for the format, then the pixels, and closes the stream. Bilevel
 * pictures are converted row by row, as their stored bits suit neither PBM nor PAM; other kinds go
 * out as they lie in memory.
 */
#include "tool/netpbm_writer.h"

#include <string>
#include <string_view>
#include <vector>

#include "tool/image_writers.h"
#include "tool/writer_support.h"

namespace meps {

namespace {

void Put(std::FILE* file, const void* bytes, std::size_t size) {
  std::fwrite(bytes, 1, size, file);
}

void Put(std::FILE* file, const std::string& text) {
  Put(file, text.data(), text.size());
}

std::string SizeLine(const Picture& picture) {
  return std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
}

std::string_view TupleType(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return "BLACKANDWHITE";
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Grey:
      return "GRAYSCALE";
    case PixelKind::Rgb:
      return "RGB";
    case PixelKind::Rgba:
      return "RGB_ALPHA";
    case PixelKind::Cmyk:
      break;
  }
  return "CMYK";
}

// Bilevel rows: PBM wants 1 for black; PAM one byte a pixel, 1 for white.
void WriteBilevelRows(std::FILE* file, const Picture& picture, bool pam) {
  std::vector<uint8_t> out(pam ? static_cast<std::size_t>(picture.width) : picture.RowBytes());
  const auto width = static_cast<std::size_t>(picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.Row(y);
    if (pam) {
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
      for (std::size_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~row[i]);
      // Inverting also flips the unused bits after the last pixel, so they are cleared. For width
      // 10, 0xFF << 6 cut to a byte is 0xC0, which keeps the two pixels of the last byte.
      if (width % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    }
    Put(file, out.data(), out.size());
  }
}

}  // namespace

void WriteNetpbm(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path) {
  File file = OpenForWriting(descriptor, path);
  if (format == Format::Pam) {
    const bool bilevel = picture.kind == PixelKind::Bilevel;
    const std::size_t depth = Channels(picture.kind);
    Put(file.get(), "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                        std::to_string(picture.height) + "\nDEPTH " + std::to_string(depth) +
                        "\nMAXVAL " + (bilevel ? "1" : "255") + "\nTUPLTYPE " +
                        std::string(TupleType(picture.kind)) + "\nENDHDR\n");
  } else {
    const char* magic = format == Format::Pbm ? "P4\n" : format == Format::Pgm ? "P5\n" : "P6\n";
    // PBM has no maximum value line; its samples are single bits.
    Put(file.get(), magic + SizeLine(picture) + (format == Format::Pbm ? "" : "255\n"));
  }
  if (picture.kind == PixelKind::Bilevel) {
    WriteBilevelRows(file.get(), picture, format == Format::Pam);
  } else {
    // Written in one piece, so the rows must follow each other without padding.
    Put(file.get(), picture.pixels.data(), picture.pixels.size());
  }
  Close(std::move(file), path);
}

}  // namespace meps
