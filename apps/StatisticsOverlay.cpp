/*
 * Draws over the streamed picture with SDL: a figures box at the top left, a keys box at the
 * bottom left and a translucent rubber-band rectangle. DrawText builds coloured lines from Content
 * on each call. DrawBox renders them into textures cached per box by row, reused while a row's
 * text and width limit stay the same. Fitted shortens lines wider than the window with an
 * ellipsis. Without a font only the rubber band is drawn. The constructor starts SDL_ttf, and the
 * destructor releases the textures and the font before stopping it.
 */
#include "StatisticsOverlay.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFontPoints = 13;
constexpr int kMargin = 8;
constexpr int kPadding = 6;
constexpr std::size_t kShownPaths = 3;
constexpr std::size_t kShownErrors = 2;

constexpr SDL_Color kText{235, 235, 235, 255};
constexpr SDL_Color kTitle{150, 200, 255, 255};
constexpr SDL_Color kError{255, 120, 100, 255};
constexpr SDL_Color kStatus{255, 220, 120, 255};
constexpr SDL_Color kHelp{200, 200, 200, 255};

// Results longer than 255 bytes are cut short by snprintf.
template <class... Arguments>
std::string Format(const char* format, Arguments... arguments) {
  char text[256];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

// Uses decimal units: 2,500,000 gives "2.5 MB/s" and 999 gives "999 B/s".
std::string Rate(double bytesPerSecond) {
  if (bytesPerSecond < 1e3) return Format("%.0f B/s", bytesPerSecond);
  if (bytesPerSecond < 1e6) return Format("%.1f kB/s", bytesPerSecond / 1e3);
  if (bytesPerSecond < 1e9) return Format("%.1f MB/s", bytesPerSecond / 1e6);
  return Format("%.2f GB/s", bytesPerSecond / 1e9);
}

// Joins the IDs with "/" and appends any sub-element indices in brackets. IDs a and b with indices
// 3 and 7 give "a/b [3, 7]".
std::string PathText(const Vis::RepPath& path) {
  std::string text;
  for (const KROUnicodeString& id : path.repIDs) {
    if (!text.empty()) text += '/';
    text += id.ToStdString();
  }
  for (std::size_t i = 0; i < path.subElementIndices.size(); ++i) {
    text += (i == 0 ? " [" : ", ") + std::to_string(path.subElementIndices[i]);
  }
  if (!path.subElementIndices.empty()) text += ']';
  return text;
}

}  // namespace

StatisticsOverlay::StatisticsOverlay(SDL_Renderer* renderer, const std::string& fontPath)
    : renderer_(renderer) {
  // On failure font_ stays null, so Draw skips the text. ttfStarted_ stays false, so the
  // destructor does not call TTF_Quit.
  if (TTF_Init() < 0) {
    fontError_ = std::string("SDL_ttf: ") + TTF_GetError();
    return;
  }
  ttfStarted_ = true;
  font_.reset(TTF_OpenFont(fontPath.c_str(), kFontPoints));
  if (!font_) fontError_ = fontPath + ": " + TTF_GetError();
}

StatisticsOverlay::~StatisticsOverlay() {
  // Textures and the font are released before TTF_Quit.
  figureLines_.clear();
  helpLines_.clear();
  font_.reset();
  if (ttfStarted_) TTF_Quit();
}

void StatisticsOverlay::Draw(const Content& content, int width, int height) {
  // Needed for the alpha of the box backgrounds and the rubber band to show.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  if (font_) DrawText(content, width, height);
  if (content.rubberBand) {
    // A faint fill, then a nearly opaque outline over it.
    SDL_SetRenderDrawColor(renderer_, 80, 160, 255, 50);
    SDL_RenderFillRect(renderer_, &*content.rubberBand);
    SDL_SetRenderDrawColor(renderer_, 80, 160, 255, 230);
    SDL_RenderDrawRect(renderer_, &*content.rubberBand);
  }
}

void StatisticsOverlay::DrawText(const Content& content, int width, int height) {
  const StreamingHost::Figures& figures = content.figures;
  std::vector<Line> lines;
  lines.push_back({"session: " + figures.sessionType, kTitle});
  if (!content.service.empty()) lines.push_back({content.service, kError});
  lines.push_back(
      {Format("%.0f fps    motion-to-photon ", figures.framesPerSecond) +
           (figures.lastMotionToPhotonMs ? Format("%.0f ms", *figures.lastMotionToPhotonMs)
                                         : std::string("-")),
       kText});
  lines.push_back({Format("frames %u received, %u dropped", figures.counters.framesReceived,
                          figures.counters.framesDropped),
                   kText});
  lines.push_back({Rate(figures.bytesPerSecond) + " received", kText});
  if (figures.decodeMs)
    lines.push_back({Format("decode %.1f ms a picture", *figures.decodeMs), kText});
  if (content.selection.empty()) {
    lines.push_back({"selection: none", kText});
  } else {
    // At most kShownPaths paths are listed. The rest are only counted: five selected give three
    // rows and "and 2 more".
    const std::size_t shown = std::min(content.selection.size(), kShownPaths);
    for (std::size_t i = 0; i < shown; ++i) {
      lines.push_back({(i == 0 ? "selection: " : "    ") + PathText(content.selection[i]), kText});
    }
    if (content.selection.size() > shown) {
      lines.push_back({Format("    and %zu more", content.selection.size() - shown), kText});
    }
  }
  if (figures.errorCount > 0) {
    lines.push_back({Format("errors: %zu (all on stderr)", figures.errorCount), kError});
    const std::size_t kept = figures.errors.size();
    // Shows the newest kShownErrors kept errors. The min keeps the start at 0 when fewer are kept.
    for (std::size_t i = kept - std::min(kept, kShownErrors); i < kept; ++i) {
      lines.push_back({"  " + figures.errors[i], kError});
    }
  }
  if (!content.status.empty()) lines.push_back({content.status, kStatus});
  // Room for text between the margins and paddings on both sides: a width of 400 leaves 372.
  // Clamped at 0 for tiny windows.
  const int maxWidth = std::max(0, width - 2 * (kMargin + kPadding));
  DrawBox(lines, figureLines_, kMargin, kMargin, false, maxWidth);

  const std::vector<Line> help = {
      {"right drag: orbit   shift + right drag: pan   wheel: zoom", kHelp},
      {"left click: select   left drag: rubber band   middle click: focus", kHelp},
      {"H: hide selection   S: show all   F: reframe   P: screenshot   Q: quit", kHelp},
  };
  // The y given is the bottom edge, so this box grows upward from near the window's bottom.
  DrawBox(help, helpLines_, kMargin, height - kMargin, true, maxWidth);
}

void StatisticsOverlay::DrawBox(const std::vector<Line>& lines, std::vector<RenderedLine>& cache,
                                int x, int y, bool fromBottom, int maxWidth) {
  // Cache slots match rows by index. Extra slots from a longer earlier list are dropped.
  cache.resize(lines.size());
  int boxWidth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RenderedLine& rendered = cache[i];
    // A row is re-rendered when it has no texture, its text changed, or the width limit changed,
    // for example after a resize.
    if (!rendered.texture || rendered.source != lines[i].text || rendered.maxWidth != maxWidth) {
      // Resetting first means a failed render leaves no stale texture. The row is then skipped
      // when drawn and retried next time.
      rendered = {lines[i].text, maxWidth, nullptr, 0, 0};
      const std::string text = Fitted(lines[i].text, maxWidth);
      // White glyphs, tinted when drawn, so that a colour change costs no rendering.
      std::unique_ptr<SDL_Surface, SdlFree<SDL_FreeSurface>> surface(TTF_RenderUTF8_Blended(
          font_.get(), text.empty() ? " " : text.c_str(), {255, 255, 255, 255}));
      if (!surface) continue;
      rendered.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      rendered.width = surface->w;
      rendered.height = surface->h;
    }
    boxWidth = std::max(boxWidth, rendered.width);
  }
  const int lineSkip = TTF_FontLineSkip(font_.get());
  // Eight lines with a line skip of 16 give 8 × 16 + 12 = 140 pixels.
  const int boxHeight = static_cast<int>(lines.size()) * lineSkip + 2 * kPadding;
  const SDL_Rect box{x, fromBottom ? y - boxHeight : y, boxWidth + 2 * kPadding, boxHeight};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 170);
  SDL_RenderFillRect(renderer_, &box);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RenderedLine& rendered = cache[i];
    if (!rendered.texture) continue;
    // Tints the white glyphs with the line's colour.
    SDL_SetTextureColorMod(rendered.texture.get(), lines[i].color.r, lines[i].color.g,
                           lines[i].color.b);
    const SDL_Rect where{box.x + kPadding, box.y + kPadding + static_cast<int>(i) * lineSkip,
                         rendered.width, rendered.height};
    SDL_RenderCopy(renderer_, rendered.texture.get(), nullptr, &where);
  }
}

// Returns the text as it is when it fits. Otherwise it drops one character at a time from the end
// and returns the first shortened text plus "…" that fits. The result is empty when even "…" alone
// does not fit or cannot be measured.
std::string StatisticsOverlay::Fitted(const std::string& text, int maxWidth) const {
  int width = 0;
  if (TTF_SizeUTF8(font_.get(), text.c_str(), &width, nullptr) == 0 && width <= maxWidth) {
    return text;
  }
  std::string cut = text;
  while (!cut.empty()) {
    // Drop whole UTF-8 characters: continuation bytes go with their lead byte.
    unsigned char removed = 0;
    do {
      removed = static_cast<unsigned char>(cut.back());
      cut.pop_back();
    } while (!cut.empty() && (removed & 0xC0) == 0x80);
    const std::string candidate = cut + "…";
    if (TTF_SizeUTF8(font_.get(), candidate.c_str(), &width, nullptr) == 0 && width <= maxWidth) {
      return candidate;
    }
  }
  return {};
}
