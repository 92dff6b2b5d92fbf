// libmeps-read: CMYK into sRGB as meps convert turns it.
#include <algorithm>
#include <limits>
#include <new>

#include "read/api_cmyk.h"
#include "read/api_context.h"

namespace meps {

namespace {

// "none" names the formula to CmykConversion, not a file of that name.
std::optional<std::string> ProfileArgument(const meps_read_cmyk& cmyk) {
  // Prepare turns away a source out of range before this runs, so the cases need no default.
  switch (cmyk.source) {
    case MEPS_READ_CMYK_FORMULA:
      return "none";
    case MEPS_READ_CMYK_PROFILE_FILE:
      if (!cmyk.path) throw UsageError("no CMYK profile path given");
      // A file really called none is passed as "./none": the same file, but no longer equal to the
      // word that CmykConversion compares with.
      return *cmyk.path == "none" ? "./none" : *cmyk.path;
    case MEPS_READ_CMYK_DEFAULT_PROFILE:
      break;
  }
  return std::nullopt;
}

void Prepare(meps_read_cmyk& cmyk) {
  // The constructor function could only hand back an object, so its refusal is reported here,
  // before source and intent are used.
  if (!cmyk.refused.empty()) {
    cmyk.status = MEPS_READ_ERR_ARGUMENT;
    cmyk.message = cmyk.refused;
    return;
  }
  try {
    // conversion has to be kept as long as transform, which points into what it owns. Calling
    // Transform now builds the profile's tables under the lock, so profile errors surface here and
    // not during a decode.
    cmyk.conversion = std::make_unique<CmykConversion>(ProfileArgument(cmyk), cmyk.intent);
    cmyk.transform = cmyk.conversion->Transform();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception too, so its handler has to stand before the general one.
    cmyk.status = MEPS_READ_ERR_MEMORY;
    cmyk.message = "out of memory";
  } catch (const std::exception& error) {
    cmyk.status = MEPS_READ_ERR_PROFILE;
    cmyk.message = error.what();
  }
}

int Prepared(meps_read_cmyk& cmyk) {
  // Callers that arrive during the first preparation wait here, and after the lock they see its
  // finished fields, which they may then read without it.
  const std::lock_guard<std::mutex> one(cmyk.preparing);
  if (!cmyk.prepared) {
    Prepare(cmyk);
    // Set after a failure as well: later calls return the same status without another try, so a
    // new attempt needs a new object.
    cmyk.prepared = true;
  }
  return cmyk.status;
}

}  // namespace

const CmykToRgb* TransformOf(meps_read_cmyk& cmyk) {
  if (const int status = Prepared(cmyk); status != MEPS_READ_OK) {
    throw ApiFailure{static_cast<meps_read_status>(status), cmyk.message, 0};
  }
  return cmyk.transform;
}

// The object is never deleted, so no destructor at process exit can take it from a thread still
// converting.
meps_read_cmyk& DefaultCmyk() {
  static meps_read_cmyk* const cmyk = new meps_read_cmyk;
  return *cmyk;
}

}  // namespace meps

extern "C" {

// Returns null only when memory runs out. Arguments out of range still give an object, whose
// preparation then fails with the reason.
meps_read_cmyk* meps_read_cmyk_new(meps_read_cmyk_source source, const char* path,
                                   meps_read_intent intent) {
  try {
    auto cmyk = std::make_unique<meps_read_cmyk>();
    try {
      meps::RequireKnown(source, MEPS_READ_CMYK_FORMULA, "CMYK source");
      meps::RequireKnown(intent, MEPS_READ_INTENT_ABSOLUTE, "rendering intent");
    } catch (const meps::ApiFailure& failure) {
      cmyk->refused = failure.message;
      return cmyk.release();
    }
    cmyk->source = source;
    // The path is copied, so the caller may release its own. A null one is not refused until
    // preparation, and then only if the source is a profile file.
    if (path != nullptr) cmyk->path = path;
    cmyk->intent = static_cast<meps::Intent>(intent);
    return cmyk.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void meps_read_cmyk_free(meps_read_cmyk* cmyk) {
  delete cmyk;
}

int meps_read_cmyk_prepare(meps_read_cmyk* cmyk) {
  if (cmyk == nullptr) return MEPS_READ_ERR_ARGUMENT;
  return meps::Prepared(*cmyk);
}

const char* meps_read_cmyk_message(const meps_read_cmyk* cmyk) {
  if (cmyk == nullptr) return "";
  // Keeps a preparation on another thread from changing the string during the read. The pointer
  // returned is into the object, so it ends with it.
  const std::lock_guard<std::mutex> one(cmyk->preparing);
  return cmyk->message.c_str();
}

int meps_read_cmyk_convert(meps_read_cmyk* cmyk, const uint8_t* cmyk_pixels, uint8_t* rgb,
                           size_t pixels) {
  // Null buffers are accepted for 0 pixels, but the profile is still prepared and its failure
  // returned.
  if (cmyk == nullptr || ((cmyk_pixels == nullptr || rgb == nullptr) && pixels > 0)) {
    return MEPS_READ_ERR_ARGUMENT;
  }
  if (const int status = meps::Prepared(*cmyk); status != MEPS_READ_OK) return status;
  if (cmyk->transform != nullptr) {
    cmyk->transform->Convert(cmyk_pixels, rgb, pixels);
    return MEPS_READ_OK;
  }
  // The formula a row at a time, whose width is counted in 32 bits.
  constexpr std::size_t kRun = std::numeric_limits<int32_t>::max();
  for (std::size_t done = 0; done < pixels;) {
    // For 3,000,000,000 pixels the runs are 2,147,483,647 and 852,516,353.
    const std::size_t run = std::min(kRun, pixels - done);
    meps::ConvertRow(meps::PixelKind::Cmyk, cmyk_pixels + 4 * done, static_cast<int32_t>(run),
                     meps::PixelKind::Rgb, rgb + 3 * done);
    done += run;
  }
  return MEPS_READ_OK;
}

int meps_read_cmyk_output_profile(meps_read_cmyk* cmyk, const uint8_t** bytes, size_t* size) {
  if (cmyk == nullptr || bytes == nullptr || size == nullptr) return MEPS_READ_ERR_ARGUMENT;
  // On failure the outputs stay untouched. The formula gives null and 0 with an OK status;
  // otherwise the bytes belong to the transform and last until cmyk is freed.
  if (const int status = meps::Prepared(*cmyk); status != MEPS_READ_OK) return status;
  *bytes = cmyk->transform != nullptr ? cmyk->transform->OutputProfile().data() : nullptr;
  *size = cmyk->transform != nullptr ? cmyk->transform->OutputProfile().size() : 0;
  return MEPS_READ_OK;
}

}  // extern "C"
