// Recognises the paint program's EPS files and fills the record's header
// and the caller's HeaderState.
#pragma once

#include "header/header_scan.h"
#include "header/header_state.h"
#include "host/fltclipdata.h"

// Fills the record's header fields and state: 1, or 0 with the code in
// errorCode.
int32_t ReadEpsHeader(FLTCLIPDATA& record, HeaderState& state);
// The same, its searches sharing searches, the ledger of the message the
// read belongs to: a search of the read that runs to the end of the data
// settles the searches of that message that follow.
int32_t ReadEpsHeader(FLTCLIPDATA& record, HeaderState& state, KeywordLedger& searches);
// Message 3's read: only the record keeps what it found.
int32_t ReadEpsHeader(FLTCLIPDATA& record);
