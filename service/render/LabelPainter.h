#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Service {

// Writes texts into pictures with FreeType: the probing-envelope labels.
class LabelPainter {
 public:
  // The font Debian installs with fonts-dejavu-core.
  static constexpr char kDefaultFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  LabelPainter();
  ~LabelPainter();
  // False with a readable reason in error.
  bool Initialize(const std::string& fontPath, int pixelSize, std::string& error);
  // Draws each text in a box of its own, stacked from the top-left corner of the picture
  // (RGBA, rows bottom-up), as far as they fit. Texts are UTF-8.
  void Draw(unsigned char* rgba, int width, int height,
            const std::vector<std::string>& texts) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

}  // namespace Service
