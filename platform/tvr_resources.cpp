/*
 * Finds captions by scanning a fixed table from the top. Ids must match in full, letter case
 * included, so an id with upper-case hex digits finds nothing.
 */
#include "platform/tvr_resources.h"

#include <string_view>

namespace {

struct Caption {
  std::u16string_view id;
  const char16_t* text;
};

constexpr Caption kCaptions[] = {
    {u"f5026b4e-5dd8-493d-8a29-129b6d841bce", u"Clipping Path"},
};

}  // namespace

namespace Framework {

TvrStringT<wchar_t> Resources::GetCaption(const TvrStringT<wchar_t>& id) {
  for (const Caption& caption : kCaptions) {
    if (caption.id == id.View()) return TvrStringT<wchar_t>(caption.text);
  }
  return TvrStringT<wchar_t>();
}

}  // namespace Framework
