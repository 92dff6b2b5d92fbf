// What --cmyk-profile and --intent ask for, as the reading library's CMYK
// conversion; the transform is prepared the first time a CMYK picture is
// written as RGB, since profiles with large tables take a moment.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "picture/cmyk_transform.h"

namespace meps {

class CmykProfile {
 public:
  // The formula: no profile.
  CmykProfile() = default;
  // profile "none" keeps the formula; no profile means the default one;
  // intent is one of --intent's names. Throws UsageError when profile
  // names no file.
  CmykProfile(const std::optional<std::string>& profile, const std::string& intent);

  // The transform, or null for the formula. Throws Failure when the
  // profile cannot serve, in the library's words.
  const CmykTransform* Transform() const;

 private:
  class Library;
  std::shared_ptr<Library> m_library;  // null for the formula
};

}  // namespace meps
