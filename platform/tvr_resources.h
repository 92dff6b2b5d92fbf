// The maker's resource lookup: captions by identifier.
#pragma once

#include "platform/tvr_string.h"

namespace Framework {

class Resources {
 public:
  // The caption stored under id, or an empty string for an unknown id.
  static TvrStringT<wchar_t> GetCaption(const TvrStringT<wchar_t>& id);
};

}  // namespace Framework
