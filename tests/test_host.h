// What the tests need of a host: records, files to read, open handles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/fltclipdata.h"

// A file in the temporary folder with the given bytes, removed again at the
// end of its scope.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::u16string Path16() const { return m_path.u16string(); }
  uint32_t Size() const { return m_size; }

 private:
  std::filesystem::path m_path;
  uint32_t m_size;
};

// A host's record, made by the host as a zeroed object with its own table
// of virtual functions; it keeps the name it points to alive.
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
  void UseName(const TempFile& file);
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
  explicit HostHandle(const TempFile& file);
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

// Points the temporary folder ($TMPDIR, or TMP on Windows) at a new empty
// folder for its lifetime, so that what lands there can be counted.
class PrivateTemporaryFolder {
 public:
  explicit PrivateTemporaryFolder(const std::string& name);
  ~PrivateTemporaryFolder();
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return m_folder; }
  std::size_t FileCount() const;

 private:
  std::filesystem::path m_folder;
};

// Bytes of a little-endian DOS EPS header followed by body, with the given
// section offsets and lengths.
std::string DosEpsHeader(uint32_t psStart, uint32_t psLength, uint32_t wmfStart, uint32_t wmfLength,
                         uint32_t tiffStart, uint32_t tiffLength);
