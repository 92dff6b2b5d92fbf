/*
 * Wraps the reading library's CMYK conversion as a CmykTransform for the picture writers. The
 * constructor settles the profile and intent and refuses a path that is no file; Transform
 * prepares the conversion, so a file that cannot serve as a profile shows up only there, as a
 * Failure. Copies of a CmykProfile share one Library.
 */
#include "tool/cmyk_profile.h"

#include <new>

#include "meps/read.h"
#include "support/errors.h"

namespace meps {

namespace {

meps_read_intent IntentNamed(const std::string& name) {
  if (name == "perceptual") return MEPS_READ_INTENT_PERCEPTUAL;
  if (name == "saturation") return MEPS_READ_INTENT_SATURATION;
  if (name == "absolute") return MEPS_READ_INTENT_ABSOLUTE;
  return MEPS_READ_INTENT_RELATIVE;
}

bool IsFile(const std::filesystem::path& path) {
  // The error_code form gives false instead of throwing, so a path that cannot be examined counts
  // as no file.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// A meps_read_cmyk as the writers' transform.
class CmykProfile::Library final : public CmykTransform {
 public:
  Library(meps_read_cmyk_source source, const char* path, meps_read_intent intent)
      : m_cmyk(meps_read_cmyk_new(source, path, intent)) {
    if (m_cmyk == nullptr) throw std::bad_alloc();
  }
  ~Library() override { meps_read_cmyk_free(m_cmyk); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Prepared once; the profile's bytes are known from then on.
  void Prepare() {
    if (meps_read_cmyk_prepare(m_cmyk) != MEPS_READ_OK) {
      throw Failure(meps_read_cmyk_message(m_cmyk));
    }
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    meps_read_cmyk_output_profile(m_cmyk, &bytes, &size);
    // A view, not a copy, and empty until Prepare has succeeded.
    m_profile = {bytes, size};
  }

  void Convert(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels) const override {
    if (meps_read_cmyk_convert(m_cmyk, cmyk, rgb, pixels) != MEPS_READ_OK) {
      throw Failure(meps_read_cmyk_message(m_cmyk));
    }
  }
  std::span<const uint8_t> OutputProfile() const override { return m_profile; }

 private:
  meps_read_cmyk* m_cmyk;
  std::span<const uint8_t> m_profile;
};

CmykProfile::CmykProfile(const std::optional<std::string>& profile, const std::string& intent) {
  // A file that is really called none can still be given as ./none.
  if (profile && *profile == "none") return;
  if (profile && !IsFile(*profile)) {
    throw UsageError("--cmyk-profile " + *profile + ": no such file (or none for no profile)");
  }
  m_library = std::make_shared<Library>(
      profile ? MEPS_READ_CMYK_PROFILE_FILE : MEPS_READ_CMYK_DEFAULT_PROFILE,
      profile ? profile->c_str() : nullptr, IntentNamed(intent));
}

const CmykTransform* CmykProfile::Transform() const {
  if (!m_library) return nullptr;
  m_library->Prepare();
  // m_library keeps ownership, so the pointer must not outlive the last CmykProfile that shares
  // it.
  return m_library.get();
}

}  // namespace meps
