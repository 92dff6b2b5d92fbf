#include "picture/resize.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/errors.h"

namespace meps {

namespace {

// For every target pixel of one side, the run of source pixels it takes
// and their weights, all over one denominator.
struct Axis {
  struct Span {
    int32_t first;      // source pixel
    int32_t count;      // source pixels from first
    std::size_t start;  // of its weights in weights
  };
  uint64_t denominator = 1;
  std::vector<Span> spans;
  std::vector<uint32_t> weights;

  void Add(int64_t first, std::initializer_list<int64_t> taken) {
    AddSpan(first, static_cast<int32_t>(taken.size()));
    for (const int64_t weight : taken) weights.push_back(static_cast<uint32_t>(weight));
  }
  void AddSpan(int64_t first, int32_t count) {
    spans.push_back({static_cast<int32_t>(first), count, weights.size()});
  }
};

// In units of 1 / (from * to) of the side, target pixel j covers
// [j * from, (j + 1) * from) and source pixel i covers [i * to, (i + 1) * to);
// each weight is the overlap, so the weights of a target pixel add up to from.
Axis AreaAxis(int32_t from, int32_t to) {
  Axis axis;
  axis.denominator = static_cast<uint64_t>(from);
  for (int64_t j = 0; j < to; ++j) {
    const int64_t start = j * from;
    const int64_t end = start + from;
    const int64_t first = start / to;
    const int64_t last = (end - 1) / to;
    axis.AddSpan(first, static_cast<int32_t>(last - first + 1));
    for (int64_t i = first; i <= last; ++i) {
      axis.weights.push_back(
          static_cast<uint32_t>(std::min(end, (i + 1) * to) - std::max(start, i * to)));
    }
  }
  return axis;
}

// Target pixel j's centre lies ((2j + 1) * from - to) / (2 * to) source
// pixels from the first source pixel's centre; before the first centre and
// past the last the edge pixel holds.
Axis BilinearAxis(int32_t from, int32_t to) {
  Axis axis;
  const int64_t denominator = 2 * int64_t{to};
  axis.denominator = static_cast<uint64_t>(denominator);
  for (int64_t j = 0; j < to; ++j) {
    const int64_t position = (2 * j + 1) * from - to;
    const int64_t left = position / denominator;
    const int64_t part = position % denominator;
    if (position <= 0) {
      axis.Add(0, {denominator});
    } else if (left >= from - 1) {
      axis.Add(from - 1, {denominator});
    } else if (part == 0) {
      axis.Add(left, {denominator});
    } else {
      axis.Add(left, {denominator - part, part});
    }
  }
  return axis;
}

Axis AxisFor(int32_t from, int32_t to) {
  return to <= from ? AreaAxis(from, to) : BilinearAxis(from, to);
}

// The largest sample a sum takes is 255 * 255 (a premultiplied colour), so
// with the product of the denominators at most 2^47 every sum, and half a
// denominator added for rounding, stays below 2^63.
constexpr uint64_t kMaxDenominator = uint64_t{1} << 47;

// Source row y's samples as the sums take them, RGBA colours
// premultiplied by their alpha. Pictures of less than a byte a pixel are
// made grey first.
void LoadRow(const Picture& picture, int32_t y, std::vector<uint32_t>& samples) {
  const uint8_t* row = picture.Row(y);
  const auto width = static_cast<std::size_t>(picture.width);
  switch (picture.kind) {
    case PixelKind::Rgba:
      for (std::size_t x = 0; x < width; ++x) {
        const uint32_t alpha = row[4 * x + 3];
        for (std::size_t c = 0; c < 3; ++c) samples[4 * x + c] = row[4 * x + c] * alpha;
        samples[4 * x + 3] = alpha;
      }
      return;
    case PixelKind::Bilevel:
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Grey:
    case PixelKind::Rgb:
    case PixelKind::Cmyk:
      break;
  }
  std::copy_n(row, picture.RowBytes(), samples.begin());
}

uint8_t Rounded(uint64_t sum, uint64_t denominator) {
  return static_cast<uint8_t>((sum + denominator / 2) / denominator);
}

// The weighted sums of the target pixel are in sums; an RGBA pixel's colour
// is its premultiplied sum over its alpha sum.
void Finish(PixelKind kind, const uint64_t* sums, uint64_t denominator, uint8_t* target) {
  if (kind != PixelKind::Rgba) {
    for (std::size_t c = 0; c < Channels(kind); ++c) target[c] = Rounded(sums[c], denominator);
    return;
  }
  const uint64_t alpha = sums[3];
  for (std::size_t c = 0; c < 3; ++c) target[c] = alpha == 0 ? 0 : Rounded(sums[c], alpha);
  target[3] = Rounded(alpha, denominator);
}

// The source rows of the target row, weighted, summed column by column.
void SumRows(const Picture& picture, const Axis& rows, int32_t y, std::vector<uint32_t>& samples,
             std::vector<uint64_t>& sums) {
  std::fill(sums.begin(), sums.end(), 0);
  const Axis::Span& span = rows.spans[static_cast<std::size_t>(y)];
  for (int32_t t = 0; t < span.count; ++t) {
    LoadRow(picture, span.first + t, samples);
    const uint64_t weight = rows.weights[span.start + static_cast<std::size_t>(t)];
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += weight * samples[i];
  }
}

void SumColumns(const std::vector<uint64_t>& rowSums, const Axis& columns, std::size_t channels,
                const Axis::Span& span, uint64_t* sums) {
  std::fill_n(sums, channels, 0);
  for (int32_t t = 0; t < span.count; ++t) {
    const uint64_t weight = columns.weights[span.start + static_cast<std::size_t>(t)];
    const uint64_t* source = rowSums.data() + static_cast<std::size_t>(span.first + t) * channels;
    for (std::size_t c = 0; c < channels; ++c) sums[c] += weight * source[c];
  }
}

}  // namespace

PixelKind ResizedKind(PixelKind kind) {
  return SampleBits(kind) < 8 ? PixelKind::Grey : kind;
}

Picture Resized(const Picture& picture, int32_t width, int32_t height) {
  if (picture.width < 1 || picture.height < 1 || width < 1 || height < 1) {
    throw std::invalid_argument("a resize needs at least one pixel each way");
  }
  // Averaged pixels take the levels between.
  if (ResizedKind(picture.kind) != picture.kind) {
    return Resized(Convert(picture, ResizedKind(picture.kind)), width, height);
  }
  const Axis columns = AxisFor(picture.width, width);
  const Axis rows = AxisFor(picture.height, height);
  const uint64_t denominator = columns.denominator * rows.denominator;
  if (denominator > kMaxDenominator) {
    throw Failure("the " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                  " picture is too large to resize");
  }
  Picture out(width, height, ResizedKind(picture.kind));
  out.xResolution = ScaledResolution(picture.xResolution, width, picture.width);
  out.yResolution = ScaledResolution(picture.yResolution, height, picture.height);
  const std::size_t channels = Channels(out.kind);
  const std::size_t sourceSamples = static_cast<std::size_t>(picture.width) * channels;
  std::vector<uint32_t> samples(sourceSamples);
  std::vector<uint64_t> rowSums(sourceSamples);
  std::vector<uint64_t> sums(channels);
  for (int32_t y = 0; y < height; ++y) {
    SumRows(picture, rows, y, samples, rowSums);
    uint8_t* target = out.Row(y);
    for (const Axis::Span& span : columns.spans) {
      SumColumns(rowSums, columns, channels, span, sums.data());
      Finish(out.kind, sums.data(), denominator, target);
      target += channels;
    }
  }
  return out;
}

}  // namespace meps
