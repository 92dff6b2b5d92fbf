// Rows written into a Netpbm file as they come: each at its place whatever
// the order, in bands up or down the picture, and a failed write reported.
// Rows are named by their index from the bottom, as the filter counts them.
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

// Row index i (0 the bottom row) holds bytes that name it.
std::vector<uint8_t> RowBytes(int32_t index, int32_t width) {
  std::vector<uint8_t> row(static_cast<std::size_t>(width));
  for (int32_t x = 0; x < width; ++x) row[std::size_t(x)] = uint8_t(index * 7 + x);
  return row;
}

struct Grey {
  int32_t width;
  int32_t height;
};

meps::NetpbmRowWriter GreyWriter(const Grey& grey, int fd, const std::filesystem::path& path) {
  return meps::NetpbmRowWriter(meps::PixelKind::Grey, grey.width, grey.height, Format::Pgm, fd,
                               path);
}

void WriteRow(meps::NetpbmRowWriter& writer, const Grey& grey, int32_t index) {
  writer.Row(grey.height - 1 - index, RowBytes(index, grey.width).data());
}

std::string ExpectedPgm(int32_t width, int32_t height) {
  std::string file = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> row = RowBytes(height - 1 - y, width);
    file.append(row.begin(), row.end());
  }
  return file;
}

std::string Written(const Grey& grey, const std::vector<int32_t>& order, const TempFolder& dir) {
  const std::filesystem::path path = dir / "out.pgm";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    meps::NetpbmRowWriter writer = GreyWriter(grey, fd, path);
    for (const int32_t index : order) WriteRow(writer, grey, index);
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
    EXPECT_TRUE(Written({c.width, c.height}, c.order(c.height), dir) ==
                ExpectedPgm(c.width, c.height));
  }
}

TEST(NetpbmRowWriter, FailedWritesAreFailures) {
  const TempFolder dir;
  const Grey grey{4, 3000};
  // /dev/full takes no byte: the header's write fails at once.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_THROW(GreyWriter(grey, full, "/dev/full"), meps::Failure);
  close(full);
  // A band that fails on the writing thread is reported by the next one,
  // or by Finish.
  const std::filesystem::path path = dir / "closed.pgm";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  meps::NetpbmRowWriter writer = GreyWriter(grey, fd, path);
  close(fd);
  const auto writeAll = [&] {
    for (int32_t index = 0; index < grey.height; ++index) WriteRow(writer, grey, index);
    writer.Finish();
  };
  EXPECT_THROW(writeAll(), meps::Failure);
}
