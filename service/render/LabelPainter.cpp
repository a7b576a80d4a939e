/*
 * Draws lines of UTF-8 text onto an RGBA picture with a FreeType face that Initialize loads once.
 * Initialize opens the library and the font, fixes the pixel size and derives a padding from it.
 * Draw needs that face and locks its mutex for the whole drawing. For each text it darkens a box
 * and then adds white glyph coverage into it. Boxes stack downwards from the picture's top while
 * the picture's rows are stored bottom-up, and drawing stops at the first box that would not fit.
 */
#include "LabelPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace Service {

namespace {

constexpr int kBoxDarkness = 160;  // of 255: how much of the picture the box hides

// Code points of UTF-8 text; a malformed sequence becomes U+FFFD.
std::vector<char32_t> Decode(const std::string& text) {
  std::vector<char32_t> codePoints;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and a continuation byte or 0xF8..0xFF gives 0. For example 0xC3 >> 5 is 0x6,
    // so its length is 2.
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    // The lead byte's payload bits, to which each continuation byte adds six more; for length 0
    // the value is thrown away.
    char32_t codePoint = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
    // A sequence cut off by the end of the text counts as invalid, so the loop never reads past
    // size.
    bool valid = length > 0 && i + length <= size;
    for (int k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
    }
    codePoints.push_back(valid ? codePoint : U'\uFFFD');
    // On an invalid sequence only the lead byte is skipped and the next byte is decoded afresh:
    // "\xC3A" gives U+FFFD, then 'A'.
    i += valid ? length : 1;
  }
  return codePoints;
}

}  // namespace

struct LabelPainter::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Pixels between the text and its box's edges; also sets the gap between boxes.
  int padding = 0;
  // FreeType's face keeps the glyph last loaded: one drawing at a time.
  std::mutex mutex;

  // The face is released before the library that made it.
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

LabelPainter::LabelPainter() = default;

LabelPainter::~LabelPainter() = default;

bool LabelPainter::Initialize(const std::string& fontPath, int pixelSize, std::string& error) {
  // Built in a local, so a failed call leaves face_ as it was, and ~Face releases whatever had
  // been opened.
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) {
    // Reset so that ~Face does not release a library that never started.
    face->library = nullptr;
    error = "FreeType does not start";
    return false;
  }
  if (FT_New_Face(face->library, fontPath.c_str(), 0, &face->face) != 0) {
    face->face = nullptr;
    error = "cannot read the font " + fontPath;
    return false;
  }
  // Out-of-range sizes are pulled in: 300 becomes 256, and 2 becomes 4.
  const int size = std::clamp(pixelSize, 4, 256);
  if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size)) != 0) {
    error = "the font " + fontPath + " has no size of " + std::to_string(size) + " pixels";
    return false;
  }
  // A quarter of the size, at least 2: 16 pixels give 4, and 6 pixels give 2.
  face->padding = std::max(2, size / 4);
  face_ = std::move(face);
  return true;
}

void LabelPainter::Draw(unsigned char* rgba, int width, int height,
                        const std::vector<std::string>& texts) const {
  // Before a successful Initialize, or on an empty picture, nothing is drawn.
  if (!face_ || rgba == nullptr || width <= 0 || height <= 0) return;
  std::lock_guard lock(face_->mutex);
  const FT_Face face = face_->face;
  const int padding = face_->padding;
  // 26.6 fixed point, rounded outwards.
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  // FreeType's descender is negative, hence the negation. With 26.6 values, 900 gives (900 + 63)
  // >> 6 = 15.
  const int descender = static_cast<int>(-face->size->metrics.descender + 63) >> 6;
  // For example, ascender 15, descender 4 and padding 4 give a 27-pixel box.
  const int boxHeight = ascender + descender + 2 * padding;
  // Maps a row counted from the top to the bottom-up storage: row 0 is the last row in memory.
  const auto row = [&](int top) {
    return rgba + static_cast<size_t>(height - 1 - top) * width * 4;
  };

  int top = padding;  // of the next box, counted down from the picture's top
  for (const std::string& text : texts) {
    // Texts after the first box that does not fit are not drawn.
    if (top + boxHeight > height) break;
    const std::vector<char32_t> codePoints = Decode(text);
    // Width comes from the advances first, so the box can be darkened before any glyph lands on
    // it; glyphs that fail to load add nothing.
    int textWidth = 0;
    for (const char32_t c : codePoints) {
      if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) == 0) {
        textWidth += static_cast<int>(face->glyph->advance.x >> 6);
      }
    }
    const int left = padding;
    // The box is cut at the picture's right edge; glyph pixels are clipped to [left, right) below.
    const int right = std::min(width, left + textWidth + 2 * padding);
    for (int y = top; y < top + boxHeight; ++y) {
      unsigned char* pixel = row(y) + left * 4;
      for (int x = left; x < right; ++x, pixel += 4) {
        for (int channel = 0; channel < 3; ++channel) {
          // Each colour channel keeps 95/255 of its value (200 becomes 74); alpha is left as it
          // was.
          pixel[channel] = static_cast<unsigned char>(pixel[channel] * (255 - kBoxDarkness) / 255);
        }
      }
    }
    const int baseline = top + padding + ascender;
    int penX = left + padding;
    for (const char32_t c : codePoints) {
      if (penX >= right) break;
      // Outlines only: embedded bitmaps may come one bit a pixel.
      if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0) continue;
      const FT_GlyphSlot glyph = face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      // Only 8-bit grey bitmaps whose rows run top-down (pitch not negative) are copied.
      if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) continue;
      for (unsigned by = 0; by < bitmap.rows; ++by) {
        // bitmap_top is how far the bitmap's first row lies above the baseline; rows falling
        // outside the box are skipped.
        const int y = baseline - glyph->bitmap_top + static_cast<int>(by);
        if (y < top || y >= top + boxHeight) continue;
        const unsigned char* coverage =
            bitmap.buffer + static_cast<std::ptrdiff_t>(by) * bitmap.pitch;
        for (unsigned bx = 0; bx < bitmap.width; ++bx) {
          const int x = penX + glyph->bitmap_left + static_cast<int>(bx);
          if (x < left || x >= right) continue;
          unsigned char* pixel = row(y) + x * 4;
          // White over what is there, as much as the glyph covers the pixel.
          for (int channel = 0; channel < 3; ++channel) {
            // Moves each channel toward 255 by the coverage: 74 under coverage 128 becomes 74 +
            // 181 * 128 / 255 = 164.
            pixel[channel] = static_cast<unsigned char>(pixel[channel] + (255 - pixel[channel]) *
                                                                             coverage[bx] / 255);
          }
        }
      }
      penX += static_cast<int>(glyph->advance.x >> 6);
    }
    // The next box starts half a padding lower: with padding 4 the gap is 2 pixels.
    top += boxHeight + padding / 2;
  }
}

}  // namespace Service
