// The words of the paint program's PostScript that the header read, the
// search for the pixel data and the meps tool look for, in one place so
// that all read a file alike.
#pragma once

#include <string_view>

inline constexpr std::string_view kCreator = "Tavro MOSAIC-WERK";
inline constexpr std::string_view kBoundingBox = "BoundingBox";
inline constexpr std::string_view kEndPageSetup = "EndPageSetup";
inline constexpr std::string_view kRax = "@rax";
inline constexpr std::string_view kNote = "%Note:";
inline constexpr std::string_view kPlanar = "msimage";
inline constexpr std::string_view kBmp = "@BMP";
inline constexpr std::string_view kBmpData = "@cc load @BMP";
inline constexpr std::string_view kImageData = "ImageData";
inline constexpr std::string_view kBeginBinary = "BeginBinary";
