#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A picture the service made of the two boxes (TwoBoxesModel.h) through Camera()
// (SessionClient.h): RGBA, bottom row first as streamed frames lie, or top row first as image
// files do.
struct Picture {
  struct Pixel {
    int r = 0, g = 0, b = 0;
    bool Red() const { return r > g + 60 && r > b + 60; }
    bool Green() const { return g > r + 60 && g > b + 60; }
  };

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool topRowFirst = false;

  // What shows at world point (x, y) of the plane z = 1, where the boxes' front faces lie.
  Pixel At(double x, double y) const {
    const double halfHeight = 11 * std::tan(15 * M_PI / 180);  // the camera is 11 from the plane
    const double halfWidth = halfHeight * width / height;
    const int column = static_cast<int>((x / halfWidth + 1) / 2 * width);
    const int fromBottom = static_cast<int>((y / halfHeight + 1) / 2 * height);
    const int row = topRowFirst ? height - 1 - fromBottom : fromBottom;
    const size_t offset = (static_cast<size_t>(row) * width + column) * 4;
    if (column < 0 || column >= width || row < 0 || row >= height || offset + 3 > rgba.size()) {
      ADD_FAILURE() << "(" << x << ", " << y << ") is outside the picture";
      return {};
    }
    return {rgba[offset], rgba[offset + 1], rgba[offset + 2]};
  }
};

// Red box A low on the left, green box B high on the right, and neither where the other half of
// its box would be in a picture upside down.
inline void ExpectTwoBoxes(const Picture& picture) {
  EXPECT_TRUE(picture.At(-1.5, -0.75).Red());
  EXPECT_FALSE(picture.At(-1.5, 1.25).Red());
  EXPECT_TRUE(picture.At(1.5, 1.25).Green());
  EXPECT_FALSE(picture.At(1.5, -0.75).Green());
}

// Image files as readers decode them, top row first; false when they do not.
inline bool ReadPng(const std::vector<std::uint8_t>& file, Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

inline bool ReadJpeg(const std::vector<std::uint8_t>& file, Picture& picture) {
  const std::unique_ptr<void, int (*)(tjhandle)> reader(tjInitDecompress(), tjDestroy);
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(reader.get(), file.data(), file.size(), &picture.width, &picture.height,
                          &subsampling, &colorspace) != 0) {
    return false;
  }
  picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  return tjDecompress2(reader.get(), file.data(), file.size(), picture.rgba.data(), picture.width,
                       0, picture.height, TJPF_RGBA, 0) == 0;
}
