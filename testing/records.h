// What the tests, fuzz targets and benchmarks need of a host: records with
// the host's table, a row callback that keeps the rows, open handles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/fltclipdata.h"
#include "testing/temp_folder.h"

// The table of a record that the host made and owns: its destructor frees
// nothing.
extern const FLTCLIPDATA_VTABLE kHostRecordTable;

// A zeroed record with the host's table.
FLTCLIPDATA MakeHostRecord();

// A host's record, made by the host as a zeroed object with its own table
// of virtual functions; it keeps the name it points to alive and sends back
// what the filter attached to it, as message 6 would.
class TestRecord {
 public:
  TestRecord();
  ~TestRecord();
  TestRecord(const TestRecord&) = delete;
  TestRecord& operator=(const TestRecord&) = delete;

  FLTCLIPDATA& operator*() { return m_record; }
  FLTCLIPDATA* operator->() { return &m_record; }
  FLTCLIPDATA* get() { return &m_record; }

  // Points the record at file by name, with its size as fileSize.
  void UseName(const TestFile& file);
  void UseName(std::u16string name, uint32_t fileSize);

 private:
  FLTCLIPDATA m_record{};
  std::u16string m_name;
};

// What a host's row callback received.
struct DeliveredRow {
  int32_t index, zero, one, pixels, bytes, percent;
  std::vector<uint8_t> data;
};

// A host's callback: answers the start call with startAnswer and keeps
// every row. Attach sets the record's callback and context.
class RowCollector {
 public:
  void Attach(FLTCLIPDATA& record);

  uint8_t startAnswer = 1;
  uint8_t rowAnswer = 1;
  int32_t startCalls = 0;
  bool startArgumentsWereZero = true;
  bool startGotTheRecord = true;
  std::vector<DeliveredRow> rows;

 private:
  static uint8_t Receive(void* data, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, uint64_t context);
  FLTCLIPDATA* m_record = nullptr;
};

// A file handle as the host would pass it in fileHandle.
class HostHandle {
 public:
  explicit HostHandle(const TestFile& file);
  ~HostHandle();
  HostHandle(const HostHandle&) = delete;
  HostHandle& operator=(const HostHandle&) = delete;

  void* get() const { return m_handle; }
  bool IsOpen() const;
  // The handle's own file position.
  int64_t Position() const;

 private:
  void* m_handle;
};

// Bytes of a little-endian DOS EPS header followed by body, with the given
// section offsets and lengths.
std::string DosEpsHeader(uint32_t psStart, uint32_t psLength, uint32_t wmfStart, uint32_t wmfLength,
                         uint32_t tiffStart, uint32_t tiffLength);
