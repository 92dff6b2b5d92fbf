// CMYK into sRGB through a colour transform that some reader prepared:
// what the writers need of it, so that they depend on no reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace meps {

class CmykTransform {
 public:
  virtual ~CmykTransform() = default;
  // pixels CMYK pixels (0 = no ink) to as many RGB pixels; may run on
  // several threads at once.
  virtual void Convert(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels) const = 0;
  // The sRGB profile the results are in, as ICC bytes to embed.
  virtual std::span<const uint8_t> OutputProfile() const = 0;
};

// picture (CMYK) as RGB through transform, in bands on up to threads threads.
Picture ConvertCmyk(const Picture& picture, const CmykTransform& transform, unsigned threads);
// The same in the picture's own bytes, which it takes over.
Picture ConvertCmyk(Picture&& picture, const CmykTransform& transform, unsigned threads);

}  // namespace meps
