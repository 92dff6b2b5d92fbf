#include "read/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "support/errors.h"
#include "support/parallel.h"

namespace meps {

namespace {

struct IntentName {
  std::string_view name;
  Intent intent;
};

constexpr IntentName kIntents[] = {{"perceptual", Intent::Perceptual},
                                   {"relative", Intent::Relative},
                                   {"saturation", Intent::Saturation},
                                   {"absolute", Intent::Absolute}};

std::vector<std::filesystem::path> DataFolders() {
  const char* listed = std::getenv("XDG_DATA_DIRS");
  std::string folders =
      listed != nullptr && *listed != '\0' ? listed : "/usr/local/share:/usr/share";
  std::vector<std::filesystem::path> out;
  std::istringstream in(folders);
  for (std::string folder; std::getline(in, folder, ':');) {
    if (!folder.empty()) out.emplace_back(folder);
  }
  return out;
}

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// "10.00.0" as {10, 0, 0}, so that it sorts after "9.56".
std::vector<unsigned long> VersionNumbers(const std::string& name) {
  std::vector<unsigned long> numbers;
  std::istringstream in(name);
  for (std::string part; std::getline(in, part, '.');) {
    numbers.push_back(std::strtoul(part.c_str(), nullptr, 10));
  }
  return numbers;
}

// Ghostscript's own layout, share/ghostscript/VERSION/iccprofiles, for a
// build that does not keep its profiles with the system's; the newest
// version's.
std::optional<std::filesystem::path> InGhostscriptFolders(const std::filesystem::path& share) {
  std::error_code error;
  std::filesystem::directory_iterator versions(share / "ghostscript", error);
  if (error) return std::nullopt;
  std::optional<std::filesystem::path> newest;
  std::vector<unsigned long> newestVersion;
  for (const auto& version : versions) {
    const std::filesystem::path candidate = version.path() / "iccprofiles" / "default_cmyk.icc";
    const std::vector<unsigned long> numbers = VersionNumbers(version.path().filename().string());
    if (IsFile(candidate) && (!newest || numbers > newestVersion)) {
      newest = candidate;
      newestVersion = numbers;
    }
  }
  return newest;
}

// Little CMS reports errors to its context; the first one is kept as the
// words of the Failure.
void OnLcmsError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* message = static_cast<std::string*>(cmsGetContextUserData(context));
  if (message != nullptr && message->empty()) *message = text;
}

std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &size) == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (cmsSaveProfileToMem(profile, bytes.data(), &size) == 0) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::optional<Intent> IntentNamed(std::string_view name) {
  for (const IntentName& entry : kIntents) {
    if (entry.name == name) return entry.intent;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> DefaultCmykProfile() {
  const std::vector<std::filesystem::path> folders = DataFolders();
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path candidate = folder / "color/icc/ghostscript/default_cmyk.icc";
    if (IsFile(candidate)) return candidate;
  }
  for (const std::filesystem::path& folder : folders) {
    if (std::optional<std::filesystem::path> found = InGhostscriptFolders(folder)) return found;
  }
  return std::nullopt;
}

struct CmykToRgb::Handles {
  std::string message;
  cmsContext context = nullptr;
  cmsHPROFILE cmyk = nullptr;
  cmsHPROFILE srgb = nullptr;
  cmsHTRANSFORM transform = nullptr;

  ~Handles() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (cmyk != nullptr) cmsCloseProfile(cmyk);
    if (context != nullptr) cmsDeleteContext(context);
  }
};

CmykToRgb::CmykToRgb(const std::filesystem::path& profile, Intent intent)
    : handles_(std::make_unique<Handles>()) {
  Handles& h = *handles_;
  const auto fail = [&](const std::string& why) {
    throw Failure("cannot use the CMYK profile " + profile.string() + ": " +
                  (h.message.empty() ? why : h.message));
  };
  h.context = cmsCreateContext(nullptr, &h.message);
  if (h.context == nullptr) throw Failure("out of memory");
  cmsSetLogErrorHandlerTHR(h.context, &OnLcmsError);
  h.cmyk = cmsOpenProfileFromFileTHR(h.context, profile.c_str(), "r");
  if (h.cmyk == nullptr) fail("it is no ICC profile");
  if (cmsGetColorSpace(h.cmyk) != cmsSigCmykData) fail("it describes no CMYK colours");
  if (cmsGetDeviceClass(h.cmyk) == cmsSigLinkClass) fail("it is a device link, not a CMYK profile");
  h.srgb = cmsCreate_sRGBProfileTHR(h.context);
  if (h.srgb == nullptr) fail("no sRGB profile");
  // NOCACHE: the one-pixel cache is the only state a transform changes, so
  // without it bands can share one transform. HIGHRESPRECALC: the finer
  // table Ghostscript precalculates too, closer to the profile's own
  // pipeline than the default one (a level's difference against a third).
  const cmsUInt32Number flags =
      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC;
  h.transform = cmsCreateTransformTHR(h.context, h.cmyk, TYPE_CMYK_8, h.srgb, TYPE_RGB_8,
                                      static_cast<cmsUInt32Number>(intent), flags);
  if (h.transform == nullptr) fail("no transform into sRGB");
  outputProfile_ = ProfileBytes(h.srgb);
  if (outputProfile_.empty()) fail("the sRGB profile cannot be stored");
}

CmykToRgb::~CmykToRgb() = default;

void CmykToRgb::Convert(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels) const {
  // Little CMS counts pixels in 32 bits.
  constexpr std::size_t kMaxRun = std::size_t{1} << 30;
  while (pixels > 0) {
    const std::size_t run = std::min(pixels, kMaxRun);
    cmsDoTransform(handles_->transform, cmyk, rgb, static_cast<cmsUInt32Number>(run));
    cmyk += 4 * run;
    rgb += 3 * run;
    pixels -= run;
  }
}

CmykConversion::CmykConversion(const std::optional<std::string>& profile, Intent intent)
    : intent_(intent) {
  if (profile && *profile == "none") return;
  formula_ = false;
  made_ = std::make_shared<Made>();
  if (!profile) {
    profile_ = DefaultCmykProfile();
    return;
  }
  if (!IsFile(*profile)) {
    throw UsageError("--cmyk-profile " + *profile + ": no such file (or none for no profile)");
  }
  profile_ = *profile;
}

const CmykToRgb* CmykConversion::Transform() const {
  if (formula_) return nullptr;
  if (!profile_) {
    throw Failure(
        "no CMYK profile: Ghostscript's default_cmyk.icc (Debian's libgs-common) is not "
        "installed; give --cmyk-profile FILE, or --cmyk-profile none");
  }
  const std::lock_guard<std::mutex> once(made_->lock);
  if (!made_->transform) made_->transform = std::make_unique<const CmykToRgb>(*profile_, intent_);
  return made_->transform.get();
}

}  // namespace meps
