/*
 * Turns a crop request into inclusive pixel edges using Windows rectangle arithmetic.
 */
#include "import/delivered_crop.h"

#include "platform/rect.h"

DeliveredCrop CropOf(const RECT& request, int32_t width, int32_t height) {
  DeliveredCrop crop;
  RECT image;
  SetRect(&image, 0, 0, width - 1, height - 1);
  if (IsRectEmpty(&request)) {
    crop.edges = image;
    return crop;
  }
  crop.kind = IntersectRect(&crop.edges, &image, &request) ? DeliveredCrop::Clipped
                                                           : DeliveredCrop::StandIn;
  return crop;
}
