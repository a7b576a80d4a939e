#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Service {

// The image files "getImage" answers with, by the code its "extension" carries.
enum class ImageFileType : std::uint8_t { Jpeg = 0, Png = 1 };

std::optional<ImageFileType> ImageFileTypeOf(std::uint8_t code);
// "0 (JPEG), 1 (PNG)", for error messages.
std::string ImageFileTypeNames();

// A file of rendered pixels (RGBA, bottom row first as OpenGL reads them). The file is upright,
// top row first, as every reader of image files expects. quality (1..100) applies to JPEG; PNG is
// lossless and ignores it. False with the reason in error.
bool EncodeImageFile(ImageFileType type, const unsigned char* rgba, int width, int height,
                     int quality, std::vector<std::uint8_t>& file, std::string& error);

}  // namespace Service
