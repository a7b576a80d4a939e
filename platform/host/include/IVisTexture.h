#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KROBaseUnknown.h"
#include "KROPtr.h"
#include "KROResult.h"

class KROPixelImage;

// A texture of the host's visualization: the pixels of an RGBA image, updated in place. It shares
// an image's pixels when the image says what keeps them alive (an image never changes its pixels),
// so that a picture reaches the screen without a copy; it copies wrapped ones, which may go with
// their caller. Used on the user-interface thread, which also draws it.
class IVisTexture : public KROBaseUnknown {
  KRO_DECLARE_CLASS(IVisTexture)
 public:
  void GetSize(int& width, int& height) const {
    width = _Width;
    height = _Height;
  }
  // Row-major RGBA, rows of the texture's width, row 0 at texture coordinate v = 0.
  const unsigned char* GetPixels() const { return _Pixels; }
  std::uint64_t GetUpdateCount() const { return _UpdateCount; }

  // Takes `image`'s pixels in place of the texture's own, shared or copied as above. E_INVALIDARG
  // when the image is null, not RGBA, or of another size: a texture never changes size. The
  // mipmap level and the two flags are the host's upload hints, meaningless for a texture kept in
  // memory.
  HRESULT Update(const KROPixelImage* image, int level, bool a, bool b);

 protected:
  ~IVisTexture() override;

 private:
  friend class VisTextureFactory;
  explicit IVisTexture(const KROPixelImage& image);
  void Take(const KROPixelImage& image);

  int _Width = 0;
  int _Height = 0;
  std::shared_ptr<const void> _SharedOwner;  // of shared pixels
  std::vector<unsigned char> _Copy;          // copied pixels, written over by the next copy
  const unsigned char* _Pixels = nullptr;
  std::uint64_t _UpdateCount = 0;
};

using IVisTexturePtr = KROPtr<IVisTexture>;
