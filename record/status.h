// How a step of the filter ends: done, failed with a code the host is to
// find in the record's errorCode, or failed with none (the host declined
// the start call, the data ended early, a thumbnail import was not
// wanted). Report turns it into the record's values, where an operation
// meets the host: its 32-bit truth value and the code in errorCode.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"

class [[nodiscard]] Status {
 public:
  static constexpr Status Success() { return Status(true, 0); }
  static constexpr Status Failure() { return Status(false, 0); }
  // A failure whose cause the host learns; implicit, so that a step can
  // simply return the code.
  constexpr Status(FltError error) : m_succeeded(false), m_code(error) {}

  constexpr bool Succeeded() const { return m_succeeded; }
  // The code for errorCode; 0 for a success or a failure without one.
  constexpr uint32_t Code() const { return m_code; }

 private:
  constexpr Status(bool succeeded, uint32_t code) : m_succeeded(succeeded), m_code(code) {}

  bool m_succeeded;
  uint32_t m_code;
};

// Success when ok, else error.
constexpr Status SucceedsIf(bool ok, FltError error) {
  return ok ? Status::Success() : Status(error);
}

// 1 for a success, else 0 and the code in errorCode, if the failure has
// one. A later success never clears a code.
inline int32_t Report(FLTCLIPDATA& record, Status status) {
  if (status.Code() != 0) record.errorCode = status.Code();
  return status.Succeeded() ? 1 : 0;
}
