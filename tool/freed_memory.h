// The allocator's policy for a process that converts: the tool, and a
// cluster's worker that converts file after file.
#pragma once

namespace meps {

// A conversion frees and takes again bands of megabytes: kept in the
// process rather than given back, they are not faulted in and zeroed by
// the kernel a page at a time for every band and file. For the whole
// process, so for processes that are there to convert.
void KeepFreedMemory();

}  // namespace meps
