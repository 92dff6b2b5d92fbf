// Work spread over threads, for the encoders that compress a picture in
// bands. The filter itself runs on one thread, one import at a time.
#pragma once

#include <cstddef>
#include <functional>

namespace meps {

// The cores this process may run on (its affinity), at least 1.
unsigned AvailableCores();

// Runs work(0) to work(count - 1), each once, on up to threads threads
// (the caller's among them), in no set order. Returns when all have run;
// the first exception a call threw is then rethrown, and no call starts
// after it was thrown.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace meps
