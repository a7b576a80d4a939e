/*
 * Draws viewpoints into a KROGraphicWindow and compares its framebuffer, pixel by pixel, with
 * pictures written as rows of letters. Colour maps a letter to one RGBA value, and Texture builds
 * a texture from letter rows. Background puts that texture on a quad drawn with the full-screen
 * map shader, inside a filter bag. Picture reads the framebuffer back into letters. The
 * parameterised cases check scaling, viewport placement, clipping and clearing. The fixture tests
 * cover bad triangle offsets, material inheritance, PNG screenshots, the sprites-maps flag and the
 * scheduler's draw requests. The last test checks which viewpoint a navigation viewer's window
 * displays.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HostTestImages.h"
#include "KRO3DFilterBagRep.h"
#include "KROGraphicWindow.h"
#include "KRONavigation3DViewer.h"
#include "KROSurfacicRep.h"
#include "KROVisualizationScheduler.h"
#include "VisTextureFactory.h"

namespace {

using host_test::MakeImage;
using host_test::PixelAt;
using host_test::Rgba;

// Pictures are written as rows of letters; each letter is a colour, 'K' opaque black.
Rgba Colour(char letter) {
  // 'K' is checked first. Every other letter gets n = letter - 'A' + 1: 'A' gives {10, 20, 200,
  // 255}, 'C' gives {30, 60, 200, 255}.
  if (letter == 'K') return {0, 0, 0, 255};
  const auto n = static_cast<unsigned char>(letter - 'A' + 1);
  return {static_cast<unsigned char>(n * 10), static_cast<unsigned char>(n * 20), 200, 255};
}

// `rows` are the texture's rows, row 0 (texture coordinate v = 0) first.
IVisTexturePtr Texture(const std::vector<std::string>& rows) {
  // Width comes from the first row and height from the row count. MakeImage's callback indexes
  // rows[y][x], so each row must be as long as the first.
  return VisTextureFactory::CreateTexture(
      MakeImage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                [&](int x, int y) { return Colour(rows[y][x]); })
          .Get(),
      false, false);
}

// The window's framebuffer as rows of letters, top row first; '?' for a colour of no letter.
std::vector<std::string> Picture(const KROGraphicWindow& window) {
  // Built over 'A' to 'Z', which includes 'K', so cleared black pixels read back as 'K'.
  std::map<Rgba, char> letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter) letters[Colour(letter)] = letter;
  std::vector<std::string> rows;
  for (int y = 0; y < window.GetPixelHeight(); ++y) {
    std::string row;
    for (int x = 0; x < window.GetPixelWidth(); ++x) {
      // The window width is the row stride, and y = 0 is the framebuffer's top row.
      const auto found =
          letters.find(PixelAt(window.GetFramebuffer().data(), window.GetPixelWidth(), x, y));
      row += found == letters.end() ? '?' : found->second;
    }
    rows.push_back(row);
  }
  return rows;
}

// The four corners of the square from (-1, -1) to (1, 1), three floats each, z = 0.
const std::vector<float> kQuadVertices{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
// Entries are float offsets into kQuadVertices, multiples of 3, not vertex numbers. 0, 3, 6 are
// corners 0, 1, 2, and 0, 6, 9 are corners 0, 2, 3.
const std::vector<int> kQuadTriangles{0, 3, 6, 0, 6, 9};
// One (u, v) pair per corner. The corner (-1, -1) gets (0, 0), which puts texture row 0 at the
// bottom of the viewport.
const std::vector<float> kQuadTextureCoordinates{0, 0, 1, 0, 1, 1, 0, 1};

// The background a streaming view shows: a filter bag holding a surfacic rep whose quad is drawn
// with the full-screen map of `texture`.
KROPtr<KRO3DRep> Background(const IVisTexturePtr& texture,
                            const std::vector<int>& triangles = kQuadTriangles) {
  KROPtr<KROGraphicMaterial> material =
      KROPtr<KROGraphicMaterial>::Adopt(KROGraphicMaterial::Create());
  material->setShaderFileName(KROGraphicMaterial::kFullScreenMapShader);
  // The texture is bound to the material's source-map parameter, the map the full-screen map
  // shader reads.
  material->SetParameterTexture(material->getParameter(KROGraphicMaterial::kSourceMapParameter),
                                texture);
  // 12 vertex floats, one triangle per three offsets, and two texture coordinates per vertex.
  KROPtr<KRO3DFaceGP> quad = KROPtr<KRO3DFaceGP>::Adopt(
      new KRO3DFaceGP(kQuadVertices.data(), 12, nullptr, 0, triangles.data(),
                      static_cast<int>(triangles.size() / 3), nullptr, 0, nullptr, 0,
                      kQuadTextureCoordinates.data(), 2, 0));
  quad->SetFloatProperty(1.0f);
  KROPtr<KROSurfacicRep> surface = KROPtr<KROSurfacicRep>::Adopt(KROSurfacicRep::CreateRep());
  surface->AddGP(quad.Get(), {});
  surface->SetGraphicMaterial(material.Get());
  KROPtr<KRO3DFilterBagRep> bag = KROPtr<KRO3DFilterBagRep>::Adopt(KRO3DFilterBagRep::CreateRep());
  bag->AddChild(surface.Get());
  return bag;
}

// One viewpoint of a case: its viewport and the letters of its texture.
struct ShownView {
  float viewport[4];  // x, y from the window's lower-left corner, width, height
  std::vector<std::string> texture;
};

// A case: the window size in pixels, the views drawn into it, and the expected framebuffer.
struct Composition {
  const char* name;
  int windowWidth;
  int windowHeight;
  std::vector<ShownView> views;
  std::vector<std::string> picture;  // top row first
};

class CompositionTest : public testing::TestWithParam<Composition> {};

TEST_P(CompositionTest, DrawsEachViewsTextureOverItsViewportWithRowZeroAtTheBottom) {
  const Composition& c = GetParam();
  auto window = KROPtr<KROGraphicWindow>::Adopt(
      new KROGraphicWindow(static_cast<float>(c.windowWidth), static_cast<float>(c.windowHeight)));
  for (const ShownView& view : c.views) {
    auto viewpoint = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
    viewpoint->SetViewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
    // Each view gets its own texture and its own background rep.
    viewpoint->AddRep(Background(Texture(view.texture)).Get());
    window->AddViewpoint(viewpoint.Get());
  }
  window->RunDraw();
  EXPECT_EQ(Picture(*window), c.picture);
}

// Worked cases. A zero viewport fills the 3×2 window, with texture row "ABC" on the bottom row. A
// 2×2 texture over a 4×4 viewport gives each texel 2×2 pixels. A 2×2 viewport at (1, 1) in a 4×3
// window leaves column 0, column 3 and the bottom row black. A viewport at x = 2 that is 2 wide in
// a 3-wide window shows only 'A'. Two views of width 2 fill their own halves, and no viewpoint
// leaves every pixel black.
INSTANTIATE_TEST_SUITE_P(
    Window, CompositionTest,
    testing::Values(
        Composition{
            "EqualSizeIsCopiedRowForRow", 3, 2, {{{0, 0, 0, 0}, {"ABC", "DEF"}}}, {"DEF", "ABC"}},
        Composition{"SmallTextureIsScaledOverTheViewport",
                    4,
                    4,
                    {{{0, 0, 4, 4}, {"AB", "CD"}}},
                    {"CCDD", "CCDD", "AABB", "AABB"}},
        Composition{"PartViewportLeavesTheRestBlack",
                    4,
                    3,
                    {{{1, 1, 2, 2}, {"AB", "CD"}}},
                    {"KCDK", "KABK", "KKKK"}},
        Composition{"ViewportReachingOutsideIsClipped", 3, 1, {{{2, 0, 2, 1}, {"AB"}}}, {"KKA"}},
        Composition{"ViewsSideBySideDrawInTheirOwnViewports",
                    4,
                    1,
                    {{{0, 0, 2, 1}, {"AB"}}, {{2, 0, 2, 1}, {"CD"}}},
                    {"ABCD"}},
        Composition{"NoViewpointIsOpaqueBlack", 2, 1, {}, {"KK"}},
        // The clear copies a first stretch of 16 KiB over the rest: two whole stretches and part
        // of a third, every pixel of them black (a fresh framebuffer is transparent).
        Composition{"EveryPixelOfAWideWindowIsCleared",
                    4099,
                    2,
                    {{{1, 0, 2, 1}, {"AB"}}},
                    {std::string(4099, 'K'), "KAB" + std::string(4096, 'K')}}),
    host_test::CaseName());

class WindowDrawTest : public testing::Test {
 protected:
  // Each fixture test then draws one viewpoint in a 2×2 window.
  void SetUp() override { window->AddViewpoint(viewpoint.Get()); }

  KROPtr<KROGraphicWindow> window = KROPtr<KROGraphicWindow>::Adopt(new KROGraphicWindow(2, 2));
  KROPtr<KRO3DViewpoint> viewpoint = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
};

TEST_F(WindowDrawTest, AFaceWithBadTriangleOffsetsDrawsNothing) {
  // 7 is not a multiple of 3, and the face then draws nothing, so the picture stays cleared black.
  viewpoint->AddRep(Background(Texture({"AB", "CD"}), {0, 3, 7, 0, 6, 9}).Get());
  window->RunDraw();
  EXPECT_EQ(Picture(*window), (std::vector<std::string>{"KK", "KK"}));
}

TEST_F(WindowDrawTest, AChildTakesTheMaterialOfItsBag) {
  KROPtr<KRO3DRep> background = Background(Texture({"AB", "CD"}));
  // Background always returns a filter bag, whose only child is the surfacic rep.
  auto* bag = static_cast<KRO3DBagRep*>(background.Get());
  KRO3DRep* surface = bag->GetChildren()[0].Get();
  // The material moves from the child to the bag. The picture matching a normal draw shows that
  // the child draws with its bag's material.
  bag->SetGraphicMaterial(surface->GetGraphicMaterial());
  surface->SetGraphicMaterial(nullptr);
  viewpoint->AddRep(background.Get());
  window->RunDraw();
  // Texture row 0 "AB" lands on the bottom row.
  EXPECT_EQ(Picture(*window), (std::vector<std::string>{"CD", "AB"}));
}

TEST_F(WindowDrawTest, TheScreenshotIsAPngOfTheFramebuffer) {
  viewpoint->AddRep(Background(Texture({"AB", "CD"})).Get());
  window->RunDraw();
  const std::string path = testing::TempDir() + "krohost_screenshot.png";
  ASSERT_EQ(window->SaveScreenshot(path.c_str()), S_OK);

  // libpng's simplified API needs a zeroed png_image with `version` set before the read begins.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  // Asking for 8-bit RGBA gives PixelAt its 4-byte layout. PNG_IMAGE_SIZE depends on the format,
  // so this must come before the buffer is sized.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 2u);
  // PNG rows are stored top first. 'D' at the top right and 'A' at the bottom left show the same
  // orientation as the framebuffer.
  EXPECT_EQ(PixelAt(pixels.data(), 2, 1, 0), Colour('D'));
  EXPECT_EQ(PixelAt(pixels.data(), 2, 0, 1), Colour('A'));
  std::remove(path.c_str());

  // An unwritable path returns E_FAIL and a null path returns E_INVALIDARG.
  EXPECT_EQ(window->SaveScreenshot("/nonexistent-dir/screenshot.png"), E_FAIL);
  EXPECT_EQ(window->SaveScreenshot(nullptr), E_INVALIDARG);
}

TEST_F(WindowDrawTest, ADrawClearsTheSpritesMapsFlag) {
  window->SetUpdateSpritesMapsFlag(1);
  window->RunDraw();
  EXPECT_EQ(window->GetUpdateSpritesMapsFlag(), 0);
}

class DrawCounter : public KROEventSubscriber {
 public:
  // Counts ending-draw notifications. When drawAgainInside is set, it requests a draw and runs the
  // scheduler from inside the notification, then records the count seen there.
  void OnEndingDraw(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData,
                    KROCallbackId) {
    ++draws;
    if (drawAgainInside) {
      // Cleared first so that the nested request cannot make this branch run again.
      drawAgainInside = false;
      window->Draw();
      KROVisualizationScheduler::GetInstance()->DoDrawJob();
      drawsSeenInside = draws;
    }
  }
  KROGraphicWindow* window = nullptr;
  bool drawAgainInside = false;
  int draws = 0;
  int drawsSeenInside = 0;
};

TEST_F(WindowDrawTest, DoDrawJobRunsARequestedDrawNowAndSkipsOneGoingOn) {
  auto counter = KROPtr<DrawCounter>::Adopt(new DrawCounter);
  counter->window = window.Get();
  counter->AddCallback(window.Get(), KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(),
                       &DrawCounter::OnEndingDraw, 0);
  KROVisualizationScheduler* scheduler = KROVisualizationScheduler::GetInstance();

  // With no draw requested, DoDrawJob draws nothing.
  scheduler->DoDrawJob();
  EXPECT_EQ(counter->draws, 0) << "nothing requested";

  counter->drawAgainInside = true;
  // Request a draw and run it. Inside its notification, a second request and DoDrawJob must draw
  // nothing, so the count seen there stays 1. The request stays pending, and the next DoDrawJob
  // draws it and clears the flag.
  window->Draw();
  scheduler->DoDrawJob();
  EXPECT_EQ(counter->draws, 1);
  EXPECT_EQ(counter->drawsSeenInside, 1) << "no draw inside a draw";
  EXPECT_TRUE(window->GetDrawRequestFlag()) << "the skipped request waits";

  scheduler->DoDrawJob();
  EXPECT_EQ(counter->draws, 2);
  EXPECT_FALSE(window->GetDrawRequestFlag());
}

TEST(Navigation3DViewerWindow, DisplaysTheMainViewpoint) {
  KRODialog dialog("frame");
  auto viewer =
      KROPtr<KRONavigation3DViewer>::Adopt(new KRONavigation3DViewer(&dialog, "v", 0, 8, 8, 0));
  // The viewer's support is its graphic window.
  auto* window = static_cast<KROGraphicWindow*>(viewer->GetSupport());
  EXPECT_TRUE(window->IsDisplayed(viewer->GetMain3DViewpoint()));

  auto other = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
  // Replacing the main viewpoint displays the new one and removes the old one, which leaves one
  // viewpoint in the window.
  viewer->SetMain3DViewpoint(other.Get());
  EXPECT_TRUE(window->IsDisplayed(other.Get()));
  EXPECT_EQ(window->GetViewpoints().size(), 1u) << "the previous main viewpoint left the window";
}

}  // namespace
