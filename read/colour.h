// CMYK to RGB through ICC profiles (Little CMS 2): the picture's CMYK as a
// press profile describes it, into sRGB, for the formats that hold no CMYK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/cmyk_transform.h"
#include "picture/picture.h"

namespace meps {

// ICC rendering intents, numbered as ICC and Little CMS number them.
enum class Intent { Perceptual = 0, Relative = 1, Saturation = 2, Absolute = 3 };

// perceptual, relative, saturation or absolute.
std::optional<Intent> IntentNamed(std::string_view name);

// Where the default CMYK profile is looked for: Ghostscript's
// default_cmyk.icc ("Artifex CMYK SWOP Profile", Debian's libgs-common),
// under color/icc/ghostscript of each folder of XDG_DATA_DIRS (by default
// /usr/local/share and /usr/share), then in Ghostscript's own iccprofiles
// folders. None when it is nowhere.
std::optional<std::filesystem::path> DefaultCmykProfile();

// A CMYK profile's transform into sRGB, with black-point compensation
// (which absolute colorimetric does without). Convert may run on several
// threads at once.
class CmykToRgb final : public CmykTransform {
 public:
  // Throws Failure when profile cannot be read or is no CMYK profile.
  CmykToRgb(const std::filesystem::path& profile, Intent intent);
  ~CmykToRgb() override;
  CmykToRgb(const CmykToRgb&) = delete;
  CmykToRgb& operator=(const CmykToRgb&) = delete;

  // pixels CMYK pixels (0 = no ink) to as many RGB pixels.
  void Convert(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels) const override;
  std::span<const uint8_t> OutputProfile() const override { return outputProfile_; }

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  uint64_t id_;  // which transform a thread's converted colours came from
  std::vector<uint8_t> outputProfile_;
};

// What --cmyk-profile and --intent ask for; the transform is built the
// first time a CMYK picture is written as RGB, since profiles with large
// tables take a moment to prepare.
class CmykConversion {
 public:
  // The formula of Convert (picture.h): no profile.
  CmykConversion() = default;
  // profile "none" keeps the formula; no profile means the default one.
  // Throws UsageError when profile names no file.
  CmykConversion(const std::optional<std::string>& profile, Intent intent);

  // The transform, or null for the formula. Throws Failure as CmykToRgb,
  // or when no profile was given and the default is not installed. May be
  // called on several threads at once: the transform is made once.
  const CmykToRgb* Transform() const;

 private:
  struct Made {
    std::mutex lock;
    std::unique_ptr<const CmykToRgb> transform;
  };

  std::optional<std::filesystem::path> profile_;
  bool formula_ = true;
  Intent intent_ = Intent::Relative;
  // Shared by copies; none for the formula.
  std::shared_ptr<Made> made_;
};

}  // namespace meps
