// Files the tool keeps only while it runs: a copy of standard input, a
// worker's messages, a picture too large for memory.
#pragma once

#include <filesystem>

namespace meps {

// TMPDIR when set, else /tmp.
std::filesystem::path TemporaryFolder();

// A new file in folder, open for reading and writing and already unlinked,
// so that nothing is left behind however the tool ends. Never descriptor 0,
// which a record cannot carry. -1 with errno when none can be made.
int UnlinkedFile(const std::filesystem::path& folder);

}  // namespace meps
