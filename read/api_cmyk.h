// How a meps_read_cmyk turns CMYK into sRGB: the tool's CmykConversion,
// prepared once under a lock and read by any number of decodes after.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "meps/read.h"
#include "read/colour.h"

struct meps_read_cmyk {
  meps_read_cmyk_source source = MEPS_READ_CMYK_DEFAULT_PROFILE;
  std::optional<std::string> path;
  meps::Intent intent = meps::Intent::Relative;
  std::string refused;  // why a source or intent out of range cannot serve

  mutable std::mutex preparing;
  bool prepared = false;  // the fields below are set once, then only read
  int status = MEPS_READ_OK;
  std::string message;
  std::unique_ptr<meps::CmykConversion> conversion;
  const meps::CmykToRgb* transform = nullptr;  // null for the formula
};

namespace meps {

// The transform of cmyk (null for the formula), prepared the first time;
// throws ApiFailure when it cannot be.
const CmykToRgb* TransformOf(meps_read_cmyk& cmyk);

// Ghostscript's default profile, relative colorimetric: made once a
// process.
meps_read_cmyk& DefaultCmyk();

}  // namespace meps
