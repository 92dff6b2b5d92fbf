/*
 * Parses a binary Netpbm file held whole in memory: the magic word picks the header form, Words
 * yields the header's fields, and the bytes after it become the raster. ReadNetpbm checks that the
 * raster is complete before copying it, and Sample then indexes it without bounds checks, so
 * callers must stay inside the picture.
 */
#include "testing/netpbm.h"

#include "testing/temp_folder.h"

#include <cctype>
#include <map>
#include <stdexcept>

namespace {

// The header's words, passing over comments; at ends on the byte after the
// last word's single whitespace byte.
class Words {
 public:
  // Keeps a reference, so the bytes must outlive this object.
  explicit Words(const std::string& bytes) : m_bytes(bytes) {}

  // Stops on the byte that ends the word without consuming it, which RasterStart relies on.
  // Reaching the end of the bytes before a word starts throws.
  std::string Next() {
    while (m_at < m_bytes.size()) {
      if (m_bytes[m_at] == '#') {
        while (m_at < m_bytes.size() && m_bytes[m_at] != '\n') ++m_at;
      } else if (std::isspace(static_cast<unsigned char>(m_bytes[m_at])) != 0) {
        ++m_at;
      } else {
        break;
      }
    }
    const std::size_t start = m_at;
    while (m_at < m_bytes.size() && std::isspace(static_cast<unsigned char>(m_bytes[m_at])) == 0) {
      ++m_at;
    }
    if (start == m_at) throw std::runtime_error("Netpbm header ends early");
    return m_bytes.substr(start, m_at - start);
  }

  int32_t Number() { return std::stoi(Next()); }
  // Exactly one whitespace byte is passed over, because the raster's first byte may itself look
  // like whitespace. After "P5 2 1 255" and a newline, m_at is 10 and the raster starts at 11.
  std::size_t RasterStart() const { return m_at + 1; }

 private:
  const std::string& m_bytes;
  std::size_t m_at = 0;
};

}  // namespace

int Netpbm::Sample(int32_t x, int32_t y, int32_t c) const {
  const auto ux = static_cast<std::size_t>(x);
  const auto uy = static_cast<std::size_t>(y);
  if (magic == "P4") {
    // P4 rows are padded to whole bytes, with the leftmost pixel in the highest bit. At width 10 a
    // row takes 2 bytes, and x = 9 is bit 6 of the second.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    return (raster[uy * rowBytes + ux / 8] >> (7 - ux % 8)) & 1;
  }
  const auto samples = static_cast<std::size_t>(depth);
  // Samples of a pixel lie side by side: with width 4 and depth 3, sample 1 of pixel (2, 1) is at
  // (4 + 2) * 3 + 1 = 19.
  return raster[(uy * static_cast<std::size_t>(width) + ux) * samples +
                static_cast<std::size_t>(c)];
}

Netpbm ReadNetpbm(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  Words words(bytes);
  Netpbm image;
  image.magic = words.Next();
  if (image.magic == "P7") {
    std::map<std::string, std::string> fields;
    for (std::string key = words.Next(); key != "ENDHDR"; key = words.Next()) {
      fields[key] = words.Next();
    }
    // A missing size field throws std::out_of_range from at, whereas a missing TUPLTYPE just
    // leaves the tuple type empty.
    image.width = std::stoi(fields.at("WIDTH"));
    image.height = std::stoi(fields.at("HEIGHT"));
    image.depth = std::stoi(fields.at("DEPTH"));
    image.maxval = std::stoi(fields.at("MAXVAL"));
    image.tupleType = fields["TUPLTYPE"];
  } else if (image.magic == "P4" || image.magic == "P5" || image.magic == "P6") {
    image.width = words.Number();
    image.height = words.Number();
    image.depth = image.magic == "P6" ? 3 : 1;
    // A P4 header has no maxval; asking for one would eat into the raster.
    image.maxval = image.magic == "P4" ? 1 : words.Number();
  } else {
    throw std::runtime_error(path.string() + " is no binary Netpbm file");
  }
  const std::size_t rowBytes = image.magic == "P4"
                                   ? (static_cast<std::size_t>(image.width) + 7) / 8
                                   : static_cast<std::size_t>(image.width * image.depth);
  const std::size_t size = rowBytes * static_cast<std::size_t>(image.height);
  // Only a short raster is refused; bytes beyond it are ignored.
  if (bytes.size() < words.RasterStart() + size) {
    throw std::runtime_error(path.string() + ": the raster ends early");
  }
  image.raster.assign(bytes.begin() + static_cast<std::ptrdiff_t>(words.RasterStart()),
                      bytes.begin() + static_cast<std::ptrdiff_t>(words.RasterStart() + size));
  return image;
}
