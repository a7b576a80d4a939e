#pragma once

#include "IVisTexture.h"

class KROPixelImage;

// Creates the host's textures.
class VisTextureFactory {
 public:
  // A texture showing `image`'s pixels, shared or copied as IVisTexture says; null for a null or
  // non-RGBA image. Textures stay in memory, so mipmaps and compression are not made.
  static IVisTexturePtr CreateTexture(const KROPixelImage* image, bool mipmaps, bool compress);
};
