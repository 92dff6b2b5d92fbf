// Where a step's status reaches the host: the result of a slot or a
// message, and the code in errorCode. A later success never clears a code.
#pragma once

#include "host/fltclipdata.h"
#include "record/status.h"

inline bool Report(FLTCLIPDATA& record, Status status) {
  if (status.Code() != 0) record.errorCode = status.Code();
  return status.Succeeded();
}
