// libmeps-read: whether a file's first bytes begin the program's file, by
// the filter's own creator check over those bytes alone.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "header/header_scan.h"
#include "meps/read.h"
#include "read/eps_input.h"
#include "stream/dos_header.h"
#include "stream/eps_stream.h"
#include "support/errors.h"

namespace meps {

namespace {

// How far into the PostScript the creator line is looked for: as much as
// GIO reads of a file to tell its type.
constexpr uint64_t kSniffReach = 4096;

struct Sniffed {
  meps_read_sniff_answer answer = MEPS_READ_SNIFF_NO;
  int32_t creatorVersion = -1;
};

struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { close(fd); }
};

// The creator check over bytes alone, which the stream takes for the
// whole file; cut when the file goes on past them within the reach.
Sniffed CheckCreatorOf(std::span<const uint8_t> bytes, bool cut) {
  const ClosedAtEnd file{MemoryFile(bytes.data(), bytes.size())};
  FLTCLIPDATA record{};
  record.fileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(file.fd));
  record.fileSize = static_cast<uint32_t>(bytes.size());
  return WithFileErrors([&] {
    CMEPSStream stream(record);
    std::optional<int32_t> version;
    const bool found = ReadCreatorVersion(stream, version).Succeeded();
    // A keyword not yet reached, or a line that may go on past the bytes.
    if (cut && (!found || stream.Cursor() >= stream.End())) {
      return Sniffed{MEPS_READ_SNIFF_MORE, version.value_or(-1)};
    }
    const bool programs = found && CheckCreator(stream).Succeeded();
    return Sniffed{programs ? MEPS_READ_SNIFF_YES : MEPS_READ_SNIFF_NO, version.value_or(-1)};
  });
}

Sniffed Sniff(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> head =
      bytes.first(std::min<std::size_t>(bytes.size(), kDosHeaderSize));
  if (!BeginsAsEps({reinterpret_cast<const char*>(head.data()), head.size()})) return {};
  const uint64_t reach = uint64_t{FilterPostScriptStart(ReadDosHeader(head))} + kSniffReach;
  // Past the filter's signed 32-bit positions it finds no creator.
  if (reach > INT32_MAX) return {};
  const bool cut = bytes.size() < reach;
  return CheckCreatorOf(bytes.first(cut ? bytes.size() : static_cast<std::size_t>(reach)), cut);
}

}  // namespace

}  // namespace meps

extern "C" {

int meps_read_sniff(const void* data, size_t size, int32_t* creator_version) {
  if (data == nullptr && size > 0) return -MEPS_READ_ERR_ARGUMENT;
  try {
    const meps::Sniffed sniffed = meps::Sniff({static_cast<const uint8_t*>(data), size});
    if (creator_version != nullptr) *creator_version = sniffed.creatorVersion;
    return sniffed.answer;
  } catch (const std::bad_alloc&) {
    return -MEPS_READ_ERR_MEMORY;
  } catch (const meps::Failure&) {
    return -MEPS_READ_ERR_FILE;
  }
}

}  // extern "C"
