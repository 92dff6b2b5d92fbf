#include "tool/deflate_bands.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "tool/errors.h"

namespace meps {

namespace {

constexpr std::size_t kWindow = 32768;
// zlib counts its input and output in 32-bit words: larger bands go in
// pieces of this many bytes.
constexpr std::size_t kPiece = std::size_t{1} << 30;

struct EndDeflate {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

// Runs deflate until all of stream's input is taken and, for flush, all
// output is out, growing out as needed.
void Pump(z_stream& stream, std::vector<uint8_t>& out, int flush) {
  for (;;) {
    if (out.size() - stream.total_out < 64) out.resize(out.size() + out.size() / 2 + 4096);
    const std::size_t room = std::min(out.size() - stream.total_out, kPiece);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) return;
    if (result != Z_OK && result != Z_BUF_ERROR) throw Failure("zlib failed to compress");
    // Done when the input is taken and the flush left room to spare.
    if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return;
  }
}

}  // namespace

DeflatedBand DeflateBand(std::span<const uint8_t> before, std::span<const uint8_t> data, bool last,
                         int level, DeflateData kind) {
  z_stream stream{};
  const int strategy = kind == DeflateData::Filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  // Negative window bits: raw deflate, the zlib wrapper being the caller's.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
    throw Failure("zlib cannot start: out of memory");
  }
  const std::unique_ptr<z_stream, EndDeflate> ending(&stream);
  if (!before.empty()) {
    const std::span<const uint8_t> window = before.last(std::min(before.size(), kWindow));
    deflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size()));
  }
  DeflatedBand band;
  band.length = data.size();
  band.bytes.resize(deflateBound(&stream, static_cast<uLong>(std::min(data.size(), kPiece))) + 64);
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min(data.size() - done, kPiece);
    band.adler =
        static_cast<uint32_t>(adler32(band.adler, data.data() + done, static_cast<uInt>(piece)));
    stream.next_in = const_cast<Bytef*>(data.data() + done);
    stream.avail_in = static_cast<uInt>(piece);
    done += piece;
    Pump(stream, band.bytes, Z_NO_FLUSH);
  }
  // A sync flush ends the data on a byte boundary with an empty stored
  // block, leaving the stream open for the next band.
  Pump(stream, band.bytes, last ? Z_FINISH : Z_SYNC_FLUSH);
  band.bytes.resize(stream.total_out);
  return band;
}

std::array<uint8_t, 2> ZlibHeader(int level) {
  const uint8_t method = 0x78;  // deflate, 32 KiB window
  const int speed = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  const int flags = speed << 6;
  const int check = 31 - (method * 256 + flags) % 31;
  return {method, static_cast<uint8_t>(flags + check % 31)};
}

uint32_t JoinedAdler(uint32_t first, const DeflatedBand& second) {
  return static_cast<uint32_t>(
      adler32_combine(first, second.adler, static_cast<z_off_t>(second.length)));
}

std::vector<uint8_t> ZlibWhole(std::span<const uint8_t> data, int level) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  if (!compressor) throw Failure("libdeflate cannot start: out of memory");
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  if (size == 0) throw Failure("libdeflate failed to compress");
  out.resize(size);
  return out;
}

}  // namespace meps
