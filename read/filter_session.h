// The filter loaded at run time, and a session over one input: one record
// of the host library's, driven by messages 3, 1, 6.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "host/fltclipdata.h"
#include "read/eps_input.h"

namespace meps {

class Progress;

// The filter's file (libmeps.so) in the first of folders that holds one.
std::optional<std::filesystem::path> FindFilterIn(
    std::initializer_list<std::filesystem::path> folders);

class FilterLibrary {
 public:
  // The library at path. Throws Failure.
  explicit FilterLibrary(const std::filesystem::path& path);
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  int32_t Send(uint32_t message, FLTCLIPDATA* record) const { return m_entry(message, record); }

 private:
  void* m_module = nullptr;
  FLTFILTERENTRY m_entry = nullptr;
};

struct Header {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t xResolution = 0;  // pixels per kilometre
  int32_t yResolution = 0;
  uint32_t paletteSize = 0;
  std::vector<uint8_t> palette;  // three bytes an entry
};

// Receives the rows of an import by index (0 = the bottom row).
class RowSink {
 public:
  virtual ~RowSink() = default;
  // May throw to reject the row; no later row is handed on then.
  virtual void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) = 0;
};

struct ImportOutcome {
  bool ok = false;
  uint32_t errorCode = 0;
  int32_t rows = 0;  // rows the filter delivered
};

// One record over one input, for one header read and at most one import;
// at the end message 6 frees what the filter attached, and the record is
// deleted.
class FilterSession {
 public:
  FilterSession(const FilterLibrary& filter, const EpsInput& input);
  ~FilterSession();
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;

  // Message 3 with flags; throws Failure with the filter's error in words.
  Header ReadHeader(uint32_t flags = 0);
  // Message 1, once. A null sink discards the rows. Rethrows what the sink
  // threw.
  ImportOutcome Import(uint32_t flags, const RECT& rect, RowSink* sink, Progress* progress);

  // What the last import left in the record: the extras block (or null),
  // and the thumbnail's importResult, which the caller then owns.
  const uint8_t* ExtrasBlock() const { return m_record->extras; }
  uint64_t TakeImportResult();

 private:
  const FilterLibrary& m_filter;
  const EpsInput& m_input;
  FLTCLIPDATA* m_record = nullptr;
};

}  // namespace meps
