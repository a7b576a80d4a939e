#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StreamingHost.h"

// Frees an SDL object with its own function, for std::unique_ptr.
template <auto Free>
struct SdlFree {
  template <class Object>
  void operator()(Object* object) const {
    Free(object);
  }
};
using SdlTexture = std::unique_ptr<SDL_Texture, SdlFree<SDL_DestroyTexture>>;

// What the window draws over the streamed picture: a box of figures read at a glance (top left),
// the keys (bottom left) and the rubber band being dragged.
class StatisticsOverlay {
 public:
  struct Content {
    const StreamingHost::Figures& figures;
    const std::vector<Vis::RepPath>& selection;
    std::string service;  // what is wrong with the service, empty while it serves
    std::string status;  // the outcome of the user's last command, empty for none
    std::optional<SDL_Rect> rubberBand;
  };

  StatisticsOverlay(SDL_Renderer* renderer, const std::string& fontPath);
  StatisticsOverlay(const StatisticsOverlay&) = delete;
  StatisticsOverlay& operator=(const StatisticsOverlay&) = delete;
  ~StatisticsOverlay();

  // Why there is no text, when the font could not be loaded: the overlay then draws only the
  // rubber band.
  const std::string& FontError() const { return fontError_; }

  void Draw(const Content& content, int width, int height);

 private:
  struct Line {
    std::string text;
    SDL_Color color;
  };
  struct RenderedLine {
    std::string source;  // the line's text before it was fitted into maxWidth
    int maxWidth = 0;
    SdlTexture texture;
    int width = 0;
    int height = 0;
  };
  void DrawText(const Content& content, int width, int height);
  // Draws lines in a translucent box whose top-left corner is at x, y (bottom-left when
  // fromBottom), reusing the textures of lines drawn the same way last time.
  void DrawBox(const std::vector<Line>& lines, std::vector<RenderedLine>& cache, int x, int y,
               bool fromBottom, int maxWidth);
  std::string Fitted(const std::string& text, int maxWidth) const;

  SDL_Renderer* renderer_;
  bool ttfStarted_ = false;
  std::unique_ptr<TTF_Font, SdlFree<TTF_CloseFont>> font_;
  std::string fontError_;
  std::vector<RenderedLine> figureLines_;
  std::vector<RenderedLine> helpLines_;
};
