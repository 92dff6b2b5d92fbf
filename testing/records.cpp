/*
 * Plays the host towards the filter: it supplies records, takes in rows and opens files. A record
 * carries raw pointers to a name and to a callback context, so the TestRecord and the RowCollector
 * behind them must stay where they are while the filter uses the record. The static callback finds
 * its collector again through the context number that Attach stored.
 */
#include "testing/records.h"

#include <stdexcept>

#include "record/record_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Returns the record untouched whatever the flags say, because the record is part of another
// object and must not be deleted through its table.
void* KeepRecord(FLTCLIPDATA* self, uint32_t /*flags*/) {
  return self;
}

}  // namespace

const FLTCLIPDATA_VTABLE kHostRecordTable = {&KeepRecord};

FLTCLIPDATA MakeHostRecord() {
  FLTCLIPDATA record{};
  record.vtable = &kHostRecordTable;
  return record;
}

TestRecord::TestRecord() : m_record(MakeHostRecord()) {}

TestRecord::~TestRecord() {
  // Members are destroyed after this body, so m_name still backs fileName during the release.
  ReleaseAttached(m_record);
}

void TestRecord::UseName(const TestFile& file) {
  UseName(file.Path16(), file.Size());
}

void TestRecord::UseName(std::u16string name, uint32_t fileSize) {
  m_name = std::move(name);
  // Taken from the member after the move, since the record points into m_name; replacing the
  // string means setting the pointer again.
  m_record.fileName = m_name.c_str();
  m_record.fileSize = fileSize;
}

void RowCollector::Attach(FLTCLIPDATA& record) {
  m_record = &record;
  record.rowCallback = &Receive;
  record.callbackContext = reinterpret_cast<uint64_t>(this);
}

uint8_t RowCollector::Receive(void* data, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                              int32_t f, uint64_t context) {
  auto* self = reinterpret_cast<RowCollector*>(context);
  if (c == 0) {  // a row call passes 1 here
    ++self->startCalls;
    self->startArgumentsWereZero = a == 0 && b == 0 && d == 0 && e == 0 && f == 0;
    self->startGotTheRecord = data == self->m_record;
    return self->startAnswer;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Copies the e bytes, so that the kept rows do not depend on the caller's buffer.
  self->rows.push_back({a, b, c, d, e, f, std::vector<uint8_t>(bytes, bytes + e)});
  return self->rowAnswer;
}

#ifdef _WIN32
HostHandle::HostHandle(const TestFile& file)
    : m_handle(CreateFileW(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (m_handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open test file");
}

HostHandle::~HostHandle() {
  CloseHandle(m_handle);
}

bool HostHandle::IsOpen() const {
  DWORD flags = 0;
  return GetHandleInformation(m_handle, &flags) != 0;
}

int64_t HostHandle::Position() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  SetFilePointerEx(m_handle, zero, &position, FILE_CURRENT);
  return position.QuadPart;
}
#else
HostHandle::HostHandle(const TestFile& file) : m_handle(nullptr) {
  const int fd = ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open test file");
  m_handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

HostHandle::~HostHandle() {
  ::close(static_cast<int>(reinterpret_cast<intptr_t>(m_handle)));
}

bool HostHandle::IsOpen() const {
  // F_GETFD changes nothing and fails for a descriptor that is closed.
  return ::fcntl(static_cast<int>(reinterpret_cast<intptr_t>(m_handle)), F_GETFD) != -1;
}

int64_t HostHandle::Position() const {
  // Moving by 0 from the current place reports the position without changing it.
  return ::lseek(static_cast<int>(reinterpret_cast<intptr_t>(m_handle)), 0, SEEK_CUR);
}
#endif

std::string DosEpsHeader(uint32_t psStart, uint32_t psLength, uint32_t wmfStart, uint32_t wmfLength,
                         uint32_t tiffStart, uint32_t tiffLength) {
  std::string header = "\xC5\xD0\xD3\xC6";
  for (const uint32_t value : {psStart, psLength, wmfStart, wmfLength, tiffStart, tiffLength}) {
    // Lowest byte first: 200 becomes C8 00 00 00. With 4 bytes before the six values and 2 after
    // them the header is 30 bytes long.
    for (int shift = 0; shift < 32; shift += 8)
      header += static_cast<char>((value >> shift) & 0xFF);
  }
  header += "\xFF\xFF";  // checksum, not examined
  return header;
}
