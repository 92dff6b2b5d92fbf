// Recognises the paint program's EPS files and fills the record's header.
// The header read is the one writer of the process-wide state of
// header/process_state.h.
#pragma once

#include "header/header_scan.h"
#include "host/fltclipdata.h"

// Fills the record's header fields and sets the process-wide placement:
// 1, or 0 with the code in errorCode.
int32_t ReadEpsHeader(FLTCLIPDATA& record);
// The same, its searches sharing searches, the ledger of the message the
// read belongs to: a search of the read that runs to the end of the data
// settles the searches of that message that follow.
int32_t ReadEpsHeader(FLTCLIPDATA& record, KeywordLedger& searches);

// An import clears the four-plane flag before it reads the header again: a
// header of the "ImageData" route leaves the flag as it finds it.
void ClearFourPlaneFlag();
