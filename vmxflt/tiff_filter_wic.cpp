// The host's TIFF filter on Windows, through WIC: the fields from the first
// frame's directory through its metadata reader, the pixels through WIC's
// converter to 32-bit RGBA. WIC's own palette and resolution answers are
// not used: it gives a resolution to files without one, and wine's reads an
// 8-bit colour map as black, where the libtiff filter's rules
// (tiff_fields.h) decide otherwise.
#include <windows.h>

#include <propidl.h>
#include <wincodec.h>
#include <wincodecsdk.h>
#include <wrl/client.h>

#include <new>
#include <vector>

#include "vmxflt/host_filter.h"
#include "vmxflt/tiff_fields.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagColourMap = 320;
constexpr uint16_t kTagExtraSamples = 338;

// COM for one call: a host's thread may have it already, in either model,
// and only what this call started is ended.
class ComScope {
 public:
  ComScope() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(m_result)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

 private:
  HRESULT m_result;
};

class Variant {
 public:
  Variant() { PropVariantInit(&m_value); }
  ~Variant() { PropVariantClear(&m_value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  PROPVARIANT* Out() { return &m_value; }
  const PROPVARIANT& operator*() const { return m_value; }

 private:
  PROPVARIANT m_value;
};

// The first frame of a file WIC decodes, with its directory's fields.
class TiffFrame {
 public:
  explicit TiffFrame(const char16_t* path) {
    if (!m_com.Usable() ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&m_factory)))) {
      return;
    }
    ComPtr<IWICBitmapDecoder> decoder;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(m_factory->CreateDecoderFromFilename(reinterpret_cast<const wchar_t*>(path), nullptr,
                                                    GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                    &decoder)) ||
        !IsTiff(decoder.Get()) || FAILED(decoder->GetFrame(0, &m_frame)) ||
        FAILED(m_frame->GetSize(&width, &height)) || !FitsBitmap(width, height) ||
        !OpenDirectory()) {
      m_fields.Reset();
      return;
    }
    m_width = width;
    m_height = height;
  }

  bool IsOpen() const { return m_fields != nullptr; }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  IWICImagingFactory* Factory() const { return m_factory.Get(); }
  IWICBitmapFrameDecode* Frame() const { return m_frame.Get(); }

  // The field's values, one or many; empty when the file lacks it or gives
  // no whole numbers.
  std::vector<uint32_t> Numbers(uint16_t tag) const {
    Variant value;
    if (!Read(tag, value)) return {};
    const PROPVARIANT& v = *value;
    switch (v.vt) {
      case VT_UI1:
        return {v.bVal};
      case VT_UI2:
        return {v.uiVal};
      case VT_UI4:
        return {v.ulVal};
      case VT_VECTOR | VT_UI1:
        return {v.caub.pElems, v.caub.pElems + v.caub.cElems};
      case VT_VECTOR | VT_UI2:
        return {v.caui.pElems, v.caui.pElems + v.caui.cElems};
      case VT_VECTOR | VT_UI4:
        return {v.caul.pElems, v.caul.pElems + v.caul.cElems};
      default:
        return {};
    }
  }

  std::optional<uint32_t> First(uint16_t tag) const {
    const std::vector<uint32_t> values = Numbers(tag);
    if (values.empty()) return std::nullopt;
    return values.front();
  }

  // A rational comes as 64 bits, the numerator in the low half.
  std::optional<double> Rational(uint16_t tag) const {
    Variant value;
    if (!Read(tag, value)) return std::nullopt;
    const PROPVARIANT& v = *value;
    if (v.vt != VT_UI8 || v.uhVal.HighPart == 0) return std::nullopt;
    return static_cast<double>(v.uhVal.LowPart) / v.uhVal.HighPart;
  }

 private:
  static bool IsTiff(IWICBitmapDecoder* decoder) {
    GUID format{};
    return SUCCEEDED(decoder->GetContainerFormat(&format)) && format == GUID_ContainerFormatTiff;
  }

  // The frame's first metadata block, its directory, read directly: wine's
  // block reader answers a directory it could not load (one whose values
  // lie past the end of the file) with success and no reader, and its query
  // reader then reads through the null pointer.
  bool OpenDirectory() {
    ComPtr<IWICMetadataBlockReader> blocks;
    return SUCCEEDED(m_frame.As(&blocks)) && SUCCEEDED(blocks->GetReaderByIndex(0, &m_fields)) &&
           m_fields != nullptr;
  }

  bool Read(uint16_t tag, Variant& value) const {
    PROPVARIANT id;
    PropVariantInit(&id);
    id.vt = VT_UI2;
    id.uiVal = tag;
    return SUCCEEDED(m_fields->GetValue(nullptr, &id, value.Out()));
  }

  ComScope m_com;  // first: it outlives every interface below
  ComPtr<IWICImagingFactory> m_factory;
  ComPtr<IWICBitmapFrameDecode> m_frame;
  ComPtr<IWICMetadataReader> m_fields;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
};

// The colour map's entries; none for a map that is not three times as long
// as the depth allows, or too deep for the 256 entries a record carries.
std::optional<PictureHeader> WithPalette(const TiffFrame& file, uint32_t bitsPerSample,
                                         PictureHeader header) {
  if (bitsPerSample == 0 || bitsPerSample > 8) return std::nullopt;
  const uint32_t entries = 1u << bitsPerSample;
  const std::vector<uint32_t> map = file.Numbers(kTagColourMap);
  if (map.size() != std::size_t{entries} * 3) return std::nullopt;
  std::vector<uint16_t> values(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i] > 0xFFFF) return std::nullopt;
    values[i] = static_cast<uint16_t>(map[i]);
  }
  header.palette =
      TiffPalette(values.data(), values.data() + entries, values.data() + 2 * entries, entries);
  if (header.palette == nullptr) return std::nullopt;
  header.paletteSize = entries;
  return header;
}

std::optional<uint16_t> Short(std::optional<uint32_t> value) {
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

bool IsPalette(const TiffFrame& file) {
  return Short(file.First(kTagPhotometric)) == kTiffPalette;
}

// Colour multiplied by alpha, as the libtiff filter gives it.
const GUID& RgbaFormat(uint32_t channels) {
  return channels == 4 ? GUID_WICPixelFormat32bppPRGBA : GUID_WICPixelFormat32bppRGBA;
}

ComPtr<IWICFormatConverter> Converter(IWICImagingFactory* factory, IWICBitmapSource* source,
                                      uint32_t channels) {
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(source, RgbaFormat(channels), WICBitmapDitherTypeNone, nullptr,
                                   0, WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  return converter;
}

uint32_t Channels(const TiffFrame& file) {
  return TiffChannels(Short(file.First(kTagPhotometric)), Short(file.First(kTagExtraSamples)));
}

std::optional<PictureHeader> Header(const TiffFrame& file) {
  // A header is only good for what the import can decode.
  if (Converter(file.Factory(), file.Frame(), Channels(file)) == nullptr) return std::nullopt;
  const uint32_t bitsPerSample = Short(file.First(kTagBitsPerSample)).value_or(1);
  const uint32_t samplesPerPixel = Short(file.First(kTagSamplesPerPixel)).value_or(1);
  // Two shorts' product may not fit the record's signed field.
  if (bitsPerSample * samplesPerPixel > INT32_MAX) return std::nullopt;
  const auto unit = Short(file.First(kTagResolutionUnit)).value_or(kTiffPerInch);
  const auto resolution = [&](uint16_t tag) {
    const std::optional<double> value = file.Rational(tag);
    return value ? TiffPixelsPerKilometre(*value, unit) : 0;
  };
  PictureHeader header;
  header.width = static_cast<int32_t>(file.Width());
  header.height = static_cast<int32_t>(file.Height());
  header.bitsPerPixel = static_cast<int32_t>(bitsPerSample * samplesPerPixel);
  header.xResolution = resolution(kTagXResolution);
  header.yResolution = resolution(kTagYResolution);
  if (IsPalette(file)) return WithPalette(file, bitsPerSample, std::move(header));
  return header;
}

std::optional<PictureHeader> ReadHeader(const char16_t* path, const ParentFile& /*parent*/) {
  const TiffFrame file(path);
  if (!file.IsOpen()) return std::nullopt;
  return Header(file);
}

// The frame with the header's palette in place of the one WIC read.
ComPtr<IWICBitmapSource> Recoloured(const TiffFrame& file, const PictureHeader& header) {
  std::vector<WICColor> colours(header.paletteSize);
  for (uint32_t entry = 0; entry < header.paletteSize; ++entry) {
    const uint8_t* rgb = header.palette.get() + entry * 3;
    colours[entry] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
  }
  ComPtr<IWICPalette> palette;
  ComPtr<IWICBitmap> bitmap;
  if (FAILED(file.Factory()->CreatePalette(&palette)) ||
      FAILED(palette->InitializeCustom(colours.data(), header.paletteSize)) ||
      FAILED(file.Factory()->CreateBitmapFromSource(file.Frame(), WICBitmapCacheOnLoad, &bitmap)) ||
      FAILED(bitmap->SetPalette(palette.Get()))) {
    return nullptr;
  }
  return bitmap;
}

ComPtr<IWICBitmapSource> PixelSource(const TiffFrame& file) {
  if (!IsPalette(file)) return file.Frame();
  const std::optional<PictureHeader> header = Header(file);
  return header ? Recoloured(file, *header) : nullptr;
}

BitmapPtr Import(const char16_t* path, const ParentFile& /*parent*/) {
  const TiffFrame file(path);
  if (!file.IsOpen()) return nullptr;
  const uint32_t channels = Channels(file);
  const ComPtr<IWICBitmapSource> source = PixelSource(file);
  const ComPtr<IWICFormatConverter> converter =
      source != nullptr ? Converter(file.Factory(), source.Get(), channels) : nullptr;
  const std::size_t pixels = std::size_t{file.Width()} * file.Height();
  const std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[pixels]);
  // FitsBitmap keeps the byte counts within a UINT. A damaged file fails
  // rather than giving a partly black picture.
  if (converter == nullptr || raster == nullptr ||
      FAILED(converter->CopyPixels(nullptr, file.Width() * 4, static_cast<UINT>(pixels * 4),
                                   reinterpret_cast<BYTE*>(raster.get())))) {
    return nullptr;
  }
  return BitmapFromRgba(raster.get(), file.Width(), file.Height(), channels);
}

}  // namespace

const HostFilter kTiffFilter = {&ReadHeader, &Import, false};
