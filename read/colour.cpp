#include "read/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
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

namespace {

// The colours a thread has converted lately through one transform, by their
// CMYK bytes: neighbouring pixels repeat colours (half of a painting's,
// nine tenths of some photographs'), and Little CMS's four-dimensional
// interpolation is the most of a CMYK conversion. What a slot holds is the
// transform's own answer, so the pixels are Little CMS's.
class ConvertedColours {
 public:
  // This thread's, emptied when it last served another transform.
  static ConvertedColours& For(uint64_t transform) {
    thread_local ConvertedColours colours;
    if (colours.m_transform != transform) {
      if (!colours.m_slots) colours.m_slots = std::make_unique<uint64_t[]>(kSlots);
      std::fill_n(colours.m_slots.get(), kSlots, 0);
      colours.m_transform = transform;
    }
    return colours;
  }

  // Writes cmyk's 3 RGB bytes to rgb when it was kept.
  bool Find(uint32_t cmyk, uint8_t* rgb) const {
    const uint64_t slot = m_slots[SlotOf(cmyk)];
    if ((slot & kKeyMask) != (kKept | cmyk)) return false;
    rgb[0] = static_cast<uint8_t>(slot >> 32);
    rgb[1] = static_cast<uint8_t>(slot >> 40);
    rgb[2] = static_cast<uint8_t>(slot >> 48);
    return true;
  }

  void Keep(uint32_t cmyk, const uint8_t* rgb) {
    m_slots[SlotOf(cmyk)] =
        kKept | uint64_t{rgb[2]} << 48 | uint64_t{rgb[1]} << 40 | uint64_t{rgb[0]} << 32 | cmyk;
  }

 private:
  static constexpr unsigned kSlotBits = 16;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // A slot: whether it is kept, the RGB bytes, the CMYK bytes.
  static constexpr uint64_t kKept = uint64_t{1} << 63;
  static constexpr uint64_t kKeyMask = kKept | 0xFFFFFFFFu;

  static std::size_t SlotOf(uint32_t cmyk) { return (cmyk * 2654435761u) >> (32 - kSlotBits); }

  uint64_t m_transform = 0;
  std::unique_ptr<uint64_t[]> m_slots;
};

std::atomic<uint64_t> nextTransform{1};

}  // namespace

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
    : handles_(std::make_unique<Handles>()), id_(nextTransform++) {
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
  ConvertedColours& colours = ConvertedColours::For(id_);
  // A chunk's new colours go to Little CMS in one call, and are kept for
  // the chunks after.
  constexpr std::size_t kChunk = 1024;
  std::array<uint8_t, 4 * kChunk> newCmyk;
  std::array<uint8_t, 3 * kChunk> newRgb;
  std::array<uint8_t*, kChunk> places;
  for (std::size_t done = 0; done < pixels;) {
    const std::size_t count = std::min(kChunk, pixels - done);
    std::size_t fresh = 0;
    for (std::size_t i = done; i < done + count; ++i) {
      uint32_t key = 0;
      std::memcpy(&key, cmyk + 4 * i, 4);
      if (colours.Find(key, rgb + 3 * i)) continue;
      std::memcpy(newCmyk.data() + 4 * fresh, &key, 4);
      places[fresh++] = rgb + 3 * i;
    }
    if (fresh > 0) {
      cmsDoTransform(handles_->transform, newCmyk.data(), newRgb.data(),
                     static_cast<cmsUInt32Number>(fresh));
    }
    for (std::size_t j = 0; j < fresh; ++j) {
      std::memcpy(places[j], newRgb.data() + 3 * j, 3);
      uint32_t key = 0;
      std::memcpy(&key, newCmyk.data() + 4 * j, 4);
      colours.Keep(key, newRgb.data() + 3 * j);
    }
    done += count;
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
