#include "writers/deflate_bands.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "support/errors.h"

namespace meps {

namespace {

constexpr std::size_t kWindow = 32768;
// Both coders count their input and output in 32-bit words: larger data
// goes in pieces of this many bytes.
constexpr std::size_t kPiece = std::size_t{1} << 30;
// A sampled level's coders are tried on this share of a band, and on no
// fewer bytes, so that the trial adds little to the band's coding. On
// photographs 16 KiB chooses within a thousandth of what 64 KiB did, which
// cost a grey painting's bands a third more than coding them.
constexpr std::size_t kSampleShare = 16;
constexpr std::size_t kLeastSample = 16384;

std::span<const uint8_t> Dictionary(std::span<const uint8_t> before) {
  return before.last(std::min(before.size(), kWindow));
}

// Room for out to grow into before a call of either coder.
std::size_t MakeRoom(std::vector<uint8_t>& out, std::size_t used) {
  if (out.size() - used < 4096) out.resize(out.size() + out.size() / 2 + 65536);
  return std::min(out.size() - used, kPiece);
}

// How a piece of input ends: more follows, the band ends on a byte
// boundary, or the stream ends.
enum class Ending { More, Band, Stream };

// Hands data on in pieces the coders can count, each with how it ends; no
// data is one empty piece, so that the band or stream still ends.
template <typename Take>
void InPieces(std::span<const uint8_t> data, bool last, Take take) {
  std::size_t done = 0;
  do {
    const std::span<const uint8_t> piece = data.subspan(done, std::min(data.size() - done, kPiece));
    done += piece.size();
    take(piece, done < data.size() ? Ending::More : last ? Ending::Stream : Ending::Band);
  } while (done < data.size());
}

struct EndDeflate {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

// Runs zlib's deflate until all of stream's input is taken and, when the
// piece ends the band or stream, all of its output is out.
void PumpZlib(z_stream& stream, std::vector<uint8_t>& out, Ending ending) {
  const int flush = ending == Ending::Stream ? Z_FINISH
                    : ending == Ending::Band ? Z_SYNC_FLUSH
                                             : Z_NO_FLUSH;
  for (;;) {
    const std::size_t room = MakeRoom(out, stream.total_out);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) return;
    if (result != Z_OK && result != Z_BUF_ERROR) throw Failure("zlib failed to compress");
    // Done when the input is taken and the flush left room to spare.
    if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return;
  }
}

std::vector<uint8_t> ZlibRawDeflate(std::span<const uint8_t> before, std::span<const uint8_t> data,
                                    bool last, const DeflateCoder& coder) {
  z_stream stream{};
  const int strategy =
      coder.strategy == DeflateCoder::Strategy::Filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  constexpr int kMemoryLevel = 9;
  // Negative window bits: raw deflate, the zlib wrapper being the caller's.
  if (deflateInit2(&stream, coder.level, Z_DEFLATED, -15, kMemoryLevel, strategy) != Z_OK) {
    throw Failure("zlib cannot start: out of memory");
  }
  const std::unique_ptr<z_stream, EndDeflate> ending(&stream);
  if (const std::span<const uint8_t> window = Dictionary(before); !window.empty()) {
    deflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size()));
  }
  std::vector<uint8_t> out(
      deflateBound(&stream, static_cast<uLong>(std::min(data.size(), kPiece))));
  // A sync flush ends the data on a byte boundary with an empty stored
  // block, leaving the stream open for the next band.
  InPieces(data, last, [&](std::span<const uint8_t> piece, Ending end) {
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    PumpZlib(stream, out, end);
  });
  out.resize(stream.total_out);
  return out;
}

std::size_t IsalLevelBuffer(int level) {
  switch (level) {
    case 0:
      return ISAL_DEF_LVL0_DEFAULT;
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    default:
      break;
  }
  return ISAL_DEF_LVL3_DEFAULT;
}

// Runs ISA-L until the piece is taken and, when it ends the band or the
// stream, its output is all out: a sync flush is through once a call
// leaves output room, the stream once the coder says it has ended.
void PumpIsal(isal_zstream& stream, std::vector<uint8_t>& out, std::size_t& used, Ending ending) {
  stream.end_of_stream = ending == Ending::Stream ? 1 : 0;
  stream.flush = ending == Ending::Band ? SYNC_FLUSH : NO_FLUSH;
  for (;;) {
    const std::size_t room = MakeRoom(out, used);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uint32_t>(room);
    if (isal_deflate(&stream) != COMP_OK) throw Failure("ISA-L failed to compress");
    used += room - stream.avail_out;
    if (stream.avail_in != 0) continue;
    if (ending == Ending::Stream ? stream.internal_state.state == ZSTATE_END
                                 : stream.avail_out != 0) {
      return;
    }
  }
}

std::vector<uint8_t> IsalDeflate(std::span<const uint8_t> before, std::span<const uint8_t> data,
                                 bool last, int level, uint16_t wrapper) {
  isal_zstream stream{};
  isal_deflate_init(&stream);
  std::vector<uint8_t> levelBuffer(IsalLevelBuffer(level));
  stream.level = static_cast<uint32_t>(level);
  stream.level_buf = levelBuffer.data();
  stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
  stream.gzip_flag = wrapper;
  if (const std::span<const uint8_t> window = Dictionary(before); !window.empty()) {
    if (isal_deflate_set_dict(&stream, const_cast<uint8_t*>(window.data()),
                              static_cast<uint32_t>(window.size())) != COMP_OK) {
      throw Failure("ISA-L cannot take the dictionary");
    }
  }
  std::vector<uint8_t> out(std::min(data.size(), kPiece) / 8 + 65536);
  std::size_t used = 0;
  InPieces(data, last, [&](std::span<const uint8_t> piece, Ending end) {
    stream.next_in = const_cast<uint8_t*>(piece.data());
    stream.avail_in = static_cast<uint32_t>(piece.size());
    PumpIsal(stream, out, used, end);
  });
  out.resize(used);
  return out;
}

uint32_t Adler32(std::span<const uint8_t> data) {
  return isal_adler32(1, data.data(), data.size());
}

std::vector<uint8_t> RawDeflate(std::span<const uint8_t> before, std::span<const uint8_t> data,
                                bool last, const DeflateCoder& coder) {
  return coder.library == DeflateCoder::Library::Zlib
             ? ZlibRawDeflate(before, data, last, coder)
             : IsalDeflate(before, data, last, coder.level, IGZIP_DEFLATE);
}

// The smallest output of the coders on data.
std::vector<uint8_t> SmallestDeflate(std::span<const uint8_t> before, std::span<const uint8_t> data,
                                     bool last, std::span<const DeflateCoder> coders) {
  std::vector<uint8_t> smallest = RawDeflate(before, data, last, coders.front());
  for (const DeflateCoder& coder : coders.subspan(1)) {
    std::vector<uint8_t> bytes = RawDeflate(before, data, last, coder);
    if (bytes.size() < smallest.size()) smallest = std::move(bytes);
  }
  return smallest;
}

// The coder whose output of the sample is the smallest.
const DeflateCoder& BestOnSample(std::span<const uint8_t> before, std::span<const uint8_t> sample,
                                 std::span<const DeflateCoder> coders) {
  const DeflateCoder* best = &coders.front();
  std::size_t least = SIZE_MAX;
  for (const DeflateCoder& coder : coders) {
    const std::size_t size = RawDeflate(before, sample, false, coder).size();
    if (size < least) {
      least = size;
      best = &coder;
    }
  }
  return *best;
}

}  // namespace

DeflatedBand DeflateBand(std::span<const uint8_t> before, std::span<const uint8_t> data, bool last,
                         DeflateLevel level) {
  DeflatedBand band;
  band.length = data.size();
  band.adler = Adler32(data);
  const std::size_t sample = std::max(data.size() / kSampleShare, kLeastSample);
  if (!level.sampled || level.coders.size() == 1 || sample >= data.size()) {
    band.bytes = SmallestDeflate(before, data, last, level.coders);
  } else {
    const DeflateCoder& coder = BestOnSample(before, data.first(sample), level.coders);
    band.bytes = RawDeflate(before, data, last, coder);
  }
  return band;
}

std::array<uint8_t, 2> ZlibHeader(DeflateLevel level) {
  const uint8_t method = 0x78;  // deflate, 32 KiB window
  // The header's level is a hint to recompressors: ISA-L's are all fast.
  const DeflateCoder& first = level.coders.front();
  const int zlibLevel = first.library == DeflateCoder::Library::Zlib ? first.level : 1;
  const int speed = zlibLevel <= 1 ? 0 : zlibLevel <= 5 ? 1 : zlibLevel == 6 ? 2 : 3;
  const int flags = speed << 6;
  const int check = 31 - (method * 256 + flags) % 31;
  return {method, static_cast<uint8_t>(flags + check % 31)};
}

uint32_t JoinedAdler(uint32_t first, const DeflatedBand& second) {
  return static_cast<uint32_t>(
      adler32_combine(first, second.adler, static_cast<z_off_t>(second.length)));
}

std::vector<uint8_t> ZlibWhole(std::span<const uint8_t> data) {
  return IsalDeflate({}, data, true, kDefaultCoders[0].level, IGZIP_ZLIB);
}

}  // namespace meps
