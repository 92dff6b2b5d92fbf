// Rows written into a Netpbm file as they come: each at its place whatever
// the order, in bands up or down the picture, and a failed write reported.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "support/errors.h"
#include "testing/temp_folder.h"
#include "writers/netpbm_writer.h"
#include "writers/write_options.h"

namespace {

using meps::Format;

meps::Header GreyHeader(int32_t width, int32_t height) {
  meps::Header header;
  header.width = width;
  header.height = height;
  header.bitsPerPixel = 8;
  for (int i = 0; i < 256; ++i) header.palette.insert(header.palette.end(), 3, uint8_t(i));
  header.paletteSize = 256;
  return header;
}

// Row index i (0 the bottom row) holds bytes that name it.
std::vector<uint8_t> RowBytes(int32_t index, int32_t width) {
  std::vector<uint8_t> row(static_cast<std::size_t>(width));
  for (int32_t x = 0; x < width; ++x) row[std::size_t(x)] = uint8_t(index * 7 + x);
  return row;
}

std::string ExpectedPgm(int32_t width, int32_t height) {
  std::string file = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> row = RowBytes(height - 1 - y, width);
    file.append(row.begin(), row.end());
  }
  return file;
}

std::string Written(const meps::Header& header, const std::vector<int32_t>& order,
                    const TempFolder& dir) {
  const std::filesystem::path path = dir / "out.pgm";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    meps::NetpbmRowWriter writer(header, Format::Pgm, fd, path);
    for (const int32_t index : order) {
      const std::vector<uint8_t> row = RowBytes(index, header.width);
      writer.Row(index, row, header.width);
    }
    writer.Finish();
  }
  close(fd);
  return ReadFile(path);
}

}  // namespace

TEST(NetpbmRowWriter, RowsLandInPlaceInAnyOrder) {
  struct OrderCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<int32_t> (*order)(int32_t height);
  };
  const auto upwards = [](int32_t height) {
    std::vector<int32_t> order(static_cast<std::size_t>(height));
    std::iota(order.begin(), order.end(), 0);
    return order;
  };
  const auto downwards = [](int32_t height) {
    std::vector<int32_t> order(static_cast<std::size_t>(height));
    std::iota(order.rbegin(), order.rend(), 0);
    return order;
  };
  const auto shuffled = [](int32_t height) {
    std::vector<int32_t> order(static_cast<std::size_t>(height));
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 1; i < order.size(); i += 3) std::swap(order[i - 1], order[i]);
    return order;
  };
  const OrderCase cases[] = {
      {"bottom up, one row", 5, 1, upwards},
      {"bottom up, bands of 1024 rows", 3, 2500, upwards},
      {"top down, bands of 1024 rows", 3, 2500, downwards},
      {"rows wider than a band", (1 << 20) + 3, 3, downwards},
      {"out of order", 7, 40, shuffled},
  };
  const TempFolder dir;
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Written(GreyHeader(c.width, c.height), c.order(c.height), dir) ==
                ExpectedPgm(c.width, c.height));
  }
}

TEST(NetpbmRowWriter, MissingRowsAndFailedWritesAreFailures) {
  const TempFolder dir;
  const meps::Header header = GreyHeader(4, 3000);
  {
    const std::filesystem::path path = dir / "short.pgm";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    meps::NetpbmRowWriter writer(header, Format::Pgm, fd, path);
    for (int32_t index = 0; index < 2999; ++index) writer.Row(index, RowBytes(index, 4), 4);
    EXPECT_THROW(writer.Finish(), meps::Failure);
    close(fd);
  }
  // /dev/full takes no byte: the header's write fails at once.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_THROW(meps::NetpbmRowWriter(header, Format::Pgm, full, "/dev/full"), meps::Failure);
  close(full);
  // A band that fails on the writing thread is reported by the next one,
  // or by Finish.
  const std::filesystem::path path = dir / "closed.pgm";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  meps::NetpbmRowWriter writer(header, Format::Pgm, fd, path);
  close(fd);
  const auto writeAll = [&] {
    for (int32_t index = 0; index < header.height; ++index)
      writer.Row(index, RowBytes(index, 4), 4);
    writer.Finish();
  };
  EXPECT_THROW(writeAll(), meps::Failure);
}
