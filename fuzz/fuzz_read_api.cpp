// The reading library on any file, opened from memory: the info, the
// whole picture, a crop, a resample and the TIFF preview's thumbnail in
// every format, each into a buffer of exactly the size the plan asks (so
// that a row written past it shows), and the extras.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "meps/read.h"

namespace {

// Larger pictures are only planned: their decode would take the fuzzer's
// memory and time, not reach other code.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 20;

constexpr meps_read_format kFormats[] = {MEPS_READ_NATIVE, MEPS_READ_GREY8, MEPS_READ_RGB8,
                                         MEPS_READ_RGBA8};

void Require(bool holds) {
  if (!holds) std::abort();
}

// Every status names itself, and a failure has words.
void CheckStatus(const meps_read_ctx* ctx, int status) {
  Require(meps_read_strerror(status) != nullptr);
  const char* message = meps_read_message(ctx);
  Require(message != nullptr && (status == MEPS_READ_OK) == (message[0] == '\0'));
}

int StopAtHalf(void*, int percent) {
  Require(percent >= 0 && percent <= 100);
  return percent >= 50 ? 1 : 0;
}

// Transforms made once, as a program keeps them: the formula, and the
// default profile (null in the request).
meps_read_cmyk* Formula() {
  static meps_read_cmyk* const cmyk =
      meps_read_cmyk_new(MEPS_READ_CMYK_FORMULA, nullptr, MEPS_READ_INTENT_RELATIVE);
  return cmyk;
}

void Decode(meps_read_ctx* ctx, meps_read_request request, uint8_t choice) {
  request.cmyk = (choice & 1) != 0 ? Formula() : nullptr;
  request.flags = (choice & 2) != 0 ? MEPS_READ_PARTIAL : 0;
  request.progress = (choice & 4) != 0 ? &StopAtHalf : nullptr;
  request.threads = 1;
  meps_read_image image;
  const int planned = meps_read_plan(ctx, &request, &image);
  CheckStatus(ctx, planned);
  if (planned != MEPS_READ_OK) return;
  Require(image.width > 0 && image.height > 0 &&
          image.size == image.row_bytes * static_cast<std::size_t>(image.height));
  if (int64_t{image.width} * image.height > kMaxDecodedPixels) return;
  const std::size_t padding = choice % 5;
  const std::size_t stride = image.row_bytes + padding;
  std::vector<uint8_t> pixels(stride * static_cast<std::size_t>(image.height - 1) +
                              image.row_bytes);
  CheckStatus(ctx, meps_read_decode(ctx, &request, pixels.data(), stride, pixels.size()));
  // One byte short is refused.
  Require(meps_read_decode(ctx, &request, pixels.data(), stride, pixels.size() - 1) ==
          MEPS_READ_ERR_ARGUMENT);
}

void DecodeEveryRegion(meps_read_ctx* ctx, const meps_read_info& info, uint8_t choice) {
  for (const meps_read_format format : kFormats) {
    meps_read_request request;
    meps_read_request_init(&request);
    request.format = format;
    Decode(ctx, request, choice);

    request.region = MEPS_READ_CROP;
    request.left = info.width / 3;
    request.top = info.height / 4;
    request.right = info.width - 1 - info.width / 5;
    request.bottom = info.height - 1;
    Decode(ctx, request, choice);

    request.region = MEPS_READ_RESAMPLE;
    request.width = info.width / 2 + 1;
    request.height = info.height / 3 + 1;
    Decode(ctx, request, choice);

    request.region = MEPS_READ_THUMBNAIL;
    Decode(ctx, request, choice);
    ++choice;
  }
}

// Touches everything the extras point at, so that a short array shows.
void ReadExtras(meps_read_ctx* ctx) {
  meps_read_extras extras;
  const int status = meps_read_get_extras(ctx, &extras);
  CheckStatus(ctx, status);
  if (status != MEPS_READ_OK) return;
  unsigned sum = 0;
  for (std::size_t i = 0; i < extras.duotone_size; ++i) sum += extras.duotone[i];
  if (extras.has_clipping_path) {
    Require(extras.path_caption[extras.path_caption_size] == '\0');
    sum += static_cast<unsigned>(std::strlen(extras.path_svg));
    for (std::size_t i = 0; i < extras.path_point_count; ++i) {
      sum += static_cast<unsigned>(extras.path_points[i].type);
    }
  }
  static_cast<void>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  meps_read_ctx* ctx = meps_read_new();
  Require(ctx != nullptr);
  meps_read_info info;
  if (meps_read_open_memory(ctx, data, size) == MEPS_READ_OK &&
      meps_read_get_info(ctx, &info) == MEPS_READ_OK) {
    DecodeEveryRegion(ctx, info, size > 0 ? data[size - 1] : 0);
    ReadExtras(ctx);
  }
  meps_read_free(ctx);
  return 0;
}
