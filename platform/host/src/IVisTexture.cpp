#include "IVisTexture.h"

#include <algorithm>

#include "KROPixelImage.h"

KRO_IMPLEMENT_CLASS(IVisTexture, KROBaseUnknown)

IVisTexture::IVisTexture(const KROPixelImage& image) {
  image.GetSize(_Width, _Height);
  Take(image);
}

IVisTexture::~IVisTexture() = default;

HRESULT IVisTexture::Update(const KROPixelImage* image, int /*level*/, bool /*a*/, bool /*b*/) {
  if (!image || image->GetPixelFormat() != KROPixelImage::kRGBA) return E_INVALIDARG;
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  if (width != _Width || height != _Height) return E_INVALIDARG;
  Take(*image);
  ++_UpdateCount;
  return S_OK;
}

void IVisTexture::Take(const KROPixelImage& image) {
  if (const std::shared_ptr<const void>& owner = image.GetPixelOwner()) {
    _SharedOwner = owner;
    _Pixels = image.GetPixels();
    // A view's frames come one way or the other; memory kept for the other way would be idle.
    std::vector<unsigned char>().swap(_Copy);
    return;
  }
  _Copy.resize(image.GetByteCount());
  std::copy_n(image.GetPixels(), _Copy.size(), _Copy.begin());
  _Pixels = _Copy.data();
  _SharedOwner = nullptr;
}
