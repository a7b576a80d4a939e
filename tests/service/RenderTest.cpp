/*
 * Tests Scene loading, the GL Renderer and LabelPainter against small models written once per
 * suite to a temporary folder: two coloured boxes as OBJ with MTL, and a glTF whose names clash,
 * nest and hold non-ASCII letters. SetUp loads the boxes for every test. Tests that draw call
 * StartRenderer, which creates and makes current a GL context before initializing and sizing the
 * renderer. They then Draw and read back colours, node ids, depths or triangles. Helpers map world
 * points to pixels and compute the expected background gradient per row, with rows counted from
 * the bottom.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "render/GlContext.h"
#include "render/LabelPainter.h"
#include "render/Renderer.h"
#include "render/ViewCamera.h"
#include "scene/Scene.h"

namespace Service {
namespace {

// Every picture is this size, and all pixel index arithmetic below assumes it.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The engine model must exist at this path for the two-thread test to load it.
constexpr char kEngine[] =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
constexpr int kBoxA = 1;  // node indices: the file's root first, then one node per object
constexpr int kBoxB = 2;

// A box two units wide around (x, 0, 0), each face with its own normal.
std::string BoxObject(const std::string& name, const std::string& material, double x, int box) {
  std::string text = "o " + name + "\n";
  // Bit 0 of the corner number picks x+1 or x-1, bit 1 picks y, and bit 2 picks z. For example,
  // corner 5 of a box at x = -1.5 is "v -0.5 -1 1" (apart from to_string's decimals).
  for (int corner = 0; corner < 8; ++corner) {
    text += "v " + std::to_string(x + (corner & 1 ? 1 : -1)) + (corner & 2 ? " 1" : " -1") +
            (corner & 4 ? " 1\n" : " -1\n");
  }
  // The normals come in the order -x, +x, -y, +y, -z, +z, so face f uses normal f.
  text +=
      "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\nusemtl " + material + "\n";
  // Each face lists the four corners that share one fixed bit. Face 0 has bit 0 clear (the -x
  // side) and face 5 has bit 2 set (the +z side), matching the normal order.
  const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (int face = 0; face < 6; ++face) {
    text += "f";
    for (const int corner : faces[face]) {
      // OBJ indices are 1-based and count across the whole file, so box b's corners start at b*8+1
      // and its normals at b*6+1. For box 1, corner 0 is vertex 9 and face 0 is normal 7. The
      // empty slot between the slashes gives no texture coordinate.
      text +=
          " " + std::to_string(box * 8 + corner + 1) + "//" + std::to_string(box * 6 + face + 1);
    }
    text += "\n";
  }
  return text;
}

// Names that collide, nest and need escaping; one triangle each.
constexpr char kTwins[] = R"({"asset": {"version": "2.0"}, "scene": 0,
 "scenes": [{"nodes": [0, 2, 3]}],
 "nodes": [{"name": "Box A", "mesh": 0, "children": [1]}, {"name": "Box A", "mesh": 0},
           {"name": "Box A", "mesh": 0}, {"name": "Räder", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                "min": [0, 0, 0], "max": [1, 1, 0]}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}],
 "buffers": [{"byteLength": 36, "uri":
   "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";

using Rgb = std::array<int, 3>;

class RenderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("krostream-render-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // Each Kd gives a diffuse colour, and it becomes the mesh colour checked in the tree test,
    // such as green {0, 1, 0, 1} for BoxB.
    std::ofstream(folder_ / "boxes.mtl") << "newmtl Red\nKd 1 0 0\nnewmtl Green\nKd 0 1 0\n";
    std::ofstream(folder_ / "boxes.obj")
        << "mtllib boxes.mtl\n"
        << BoxObject("BoxA", "Red", -1.5, 0) << BoxObject("BoxB", "Green", 1.5, 1);
    std::ofstream(folder_ / "twins.gltf") << kTwins;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(scene_.Load((folder_ / "boxes.obj").string(), error)) << error;
  }

  void StartRenderer(const Scene& scene) {
    std::string error;
    context_ = GlContext::Create(error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    renderer_ = std::make_unique<Renderer>();
    ASSERT_TRUE(renderer_->Initialize(scene, error)) << error;
    ASSERT_TRUE(renderer_->Resize(kWidth, kHeight, error)) << error;
  }

  // The whole picture is read back as RGBA, four bytes per pixel, rows from the bottom.
  std::vector<unsigned char> DrawPicture(const Projection& projection, const DrawState& state) {
    renderer_->Draw(projection, state);
    std::vector<unsigned char> rgba(size_t{kWidth} * kHeight * 4);
    renderer_->ReadColor(rgba.data());
    return rgba;
  }

  // Looking down -Z at both boxes from (0, 0, 10).
  Projection FrontProjection() const {
    ViewCamera camera;
    camera.origin = {0, 0, 10};
    return ComputeProjection(camera, kWidth, kHeight, scene_.WorldBounds(0));
  }

  static std::array<int, 2> PixelOf(const Projection& projection, Vec3 point) {
    const Vec3 ndc = TransformPoint(projection.viewProjection, point);
    // Coordinates from -1 to 1 are scaled to 0..width and truncated. For example, 0 maps to pixel
    // 160 of 320.
    return {static_cast<int>((ndc.x + 1) / 2 * projection.width),
            static_cast<int>((ndc.y + 1) / 2 * projection.height)};
  }

  static Rgb ColorAt(const std::vector<unsigned char>& rgba, std::array<int, 2> pixel) {
    // The offset is (row * kWidth + column) * 4, and alpha is ignored.
    const unsigned char* p = &rgba[(static_cast<size_t>(pixel[1]) * kWidth + pixel[0]) * 4];
    return {p[0], p[1], p[2]};
  }

  static Rgb BackgroundAt(const DrawState& state, int row) {
    // The gradient is sampled at the pixel's centre. Row 0 is 0.5/240 of the way from
    // backgroundBottom to backgroundTop, and row 119 sits at exactly half, so its colour is the
    // mean of the two, scaled to 0..255 and rounded.
    const double height = (row + 0.5) / kHeight;
    Rgb rgb;
    for (int c = 0; c < 3; ++c) {
      rgb[c] = static_cast<int>(
          std::lround(255 * (state.backgroundBottom[c] +
                             (state.backgroundTop[c] - state.backgroundBottom[c]) * height)));
    }
    return rgb;
  }

  // One path is shared by the whole suite, from its set-up to its tear-down.
  static inline std::filesystem::path folder_;
  Scene scene_;
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<Renderer> renderer_;  // destroyed first, while the context is still current
};

TEST_F(RenderTest, LoadsTreeWithStableIdsPathsAndBounds) {
  const std::vector<SceneNode>& nodes = scene_.GetNodes();
  // The tree holds the file's root plus one node per OBJ object.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].id, "boxes.obj");
  EXPECT_EQ(nodes[kBoxA].id, "BoxA");
  EXPECT_EQ(nodes[kBoxB].id, "BoxB");
  EXPECT_EQ(nodes[0].children, (std::vector<int>{kBoxA, kBoxB}));
  // A subtree's size counts its root.
  EXPECT_EQ(scene_.SubtreeSize(0), 3u);
  EXPECT_EQ(nodes[kBoxA].triangleCount, 12u);
  EXPECT_EQ(scene_.GetMeshes()[nodes[kBoxB].meshes.at(0)].color,
            (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(scene_.PathOf(kBoxB), (std::vector<std::string>{"boxes.obj", "BoxB"}));
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(scene_.FindById(nodes[n].id), n);
    EXPECT_EQ(scene_.Resolve(scene_.PathOf(n)), n);
  }
  // Resolve accepts only a full path from the root that follows real parent-child links.
  EXPECT_EQ(scene_.Resolve({"BoxA"}), -1);  // not from the root
  EXPECT_EQ(scene_.Resolve({"boxes.obj", "BoxA", "BoxB"}), -1);

  const Box all = scene_.WorldBounds(0);
  // The boxes span x from -2.5 to -0.5 and from 0.5 to 2.5.
  EXPECT_DOUBLE_EQ(all.min.x, -2.5);
  EXPECT_DOUBLE_EQ(all.max.x, 2.5);
  EXPECT_DOUBLE_EQ(all.min.z, -1);
  EXPECT_DOUBLE_EQ(all.max.y, 1);
  // With node 2 (box B) flagged in the second argument, only box A's extent is left, ending at x =
  // -0.5.
  EXPECT_DOUBLE_EQ(scene_.WorldBounds(0, {0, 0, 1}).max.x, -0.5);

  Scene twins;
  std::string error;
  ASSERT_TRUE(twins.Load((folder_ / "twins.gltf").string(), error)) << error;
  std::vector<std::string> ids;
  for (const SceneNode& node : twins.GetNodes()) ids.push_back(node.id);
  // The expected ids show the rules. The unnamed root becomes ROOT, and spaces become underscores.
  // Repeated names get ~2 and ~3 in depth-first order, the child of the first Box A coming second.
  // Each byte of the two-byte UTF-8 letter becomes an underscore.
  EXPECT_EQ(ids, (std::vector<std::string>{"ROOT", "Box_A", "Box_A~2", "Box_A~3", "R__der"}));

  EXPECT_FALSE(twins.Load((folder_ / "missing.obj").string(), error));
  // A failed Load names the file it could not read.
  EXPECT_NE(error.find("missing.obj"), std::string::npos);
}

TEST_F(RenderTest, DrawsColoursHighlightsAndHiddenNodes) {
  ASSERT_NO_FATAL_FAILURE(StartRenderer(scene_));
  const Projection projection = FrontProjection();
  // These pixels lie at the centres of the boxes' front faces at z = 1.
  const std::array<int, 2> boxA = PixelOf(projection, {-1.5, 0, 1});
  const std::array<int, 2> boxB = PixelOf(projection, {1.5, 0, 1});
  // The default state draws the reference picture against which highlighting is measured.
  const std::vector<unsigned char> plain = DrawPicture(projection, {});

  enum class Expect { Red, Green, Background, ChangedFromPlain };
  struct Case {
    const char* what;
    // Each list flags nodes by index, so {0, 1, 0} marks box A and {0, 0, 1} marks box B.
    std::vector<std::uint8_t> hidden, highlighted, prehighlighted;
    std::array<int, 2> pixel;
    Expect expect;
  };
  const Case cases[] = {
      {"box A", {}, {}, {}, boxA, Expect::Red},
      {"box B", {}, {}, {}, boxB, Expect::Green},
      {"corner", {}, {}, {}, {0, 0}, Expect::Background},
      {"highlighted box A", {}, {0, 1, 0}, {}, boxA, Expect::ChangedFromPlain},
      {"prehighlighted box A", {}, {}, {0, 1, 0}, boxA, Expect::ChangedFromPlain},
      {"hidden box B", {0, 0, 1}, {}, {}, boxB, Expect::Background},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawState state;
    state.hidden = c.hidden;
    state.highlighted = c.highlighted;
    state.prehighlighted = c.prehighlighted;
    const Rgb rgb = ColorAt(DrawPicture(projection, state), c.pixel);
    switch (c.expect) {
      case Expect::Red:
        // The margin allows for shading. For example, (200, 40, 30) counts as red, since 200 > 2 *
        // 40 + 50.
        EXPECT_GT(rgb[0], 2 * std::max(rgb[1], rgb[2]) + 50);
        break;
      case Expect::Green:
        EXPECT_GT(rgb[1], 2 * std::max(rgb[0], rgb[2]) + 50);
        break;
      case Expect::Background:
        // A tolerance of one allows for rounding of the gradient.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], BackgroundAt(state, c.pixel[1])[k], 1);
        break;
      case Expect::ChangedFromPlain: {
        const Rgb before = ColorAt(plain, c.pixel);
        // Only a clear change is required, summed over the three channels, not any particular
        // highlight colour.
        EXPECT_GT(std::abs(rgb[0] - before[0]) + std::abs(rgb[1] - before[1]) +
                      std::abs(rgb[2] - before[2]),
                  60);
        break;
      }
    }
  }
}

TEST_F(RenderTest, PicksNodeDepthAndTriangle) {
  ASSERT_NO_FATAL_FAILURE(StartRenderer(scene_));
  const Projection projection = FrontProjection();
  const std::array<int, 2> boxA = PixelOf(projection, {-1.5, 0, 1});
  renderer_->Draw(projection, {});

  std::vector<std::uint32_t> nodes;
  std::vector<float> depths;
  // Ids are node index plus one, with 0 meaning background, hence kBoxA + 1.
  renderer_->ReadIds(boxA[0], boxA[1], 1, 1, nodes, depths);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0], kBoxA + 1u);
  // Unprojecting the pixel's centre at its depth recovers the world point on box A's front face.
  const Vec3 hit = Unproject(projection, boxA[0] + 0.5, boxA[1] + 0.5, depths[0]);
  EXPECT_NEAR(hit.z, 1, 1e-3);
  EXPECT_NEAR(hit.x, -1.5, 0.05);

  // A rectangle over the corner: clipped to the picture, background there.
  renderer_->ReadIds(-5, -5, 10, 10, nodes, depths);
  ASSERT_EQ(nodes.size(), 25u);
  EXPECT_EQ(nodes[0], 0u);
  EXPECT_EQ(depths[0], 1.0f);

  std::vector<std::uint32_t> triangles;
  // Besides the node id, this returns each pixel's triangle index within that node's mesh.
  renderer_->ReadSubElements(projection, {}, boxA[0], boxA[1], 1, 1, nodes, triangles);
  ASSERT_EQ(triangles.size(), 1u);
  EXPECT_EQ(nodes[0], kBoxA + 1u);
  // The triangle seen is one of the front face's, all of its corners at z = 1.
  const Mesh& mesh = scene_.GetMeshes()[scene_.GetNodes()[kBoxA].meshes.at(0)];
  ASSERT_LT(triangles[0], mesh.TriangleCount());
  for (int corner = 0; corner < 3; ++corner) {
    // Indices come three per triangle and positions as xyz triples, so index * 3 + 2 reads a
    // corner's z.
    EXPECT_EQ(mesh.positions[mesh.indices[triangles[0] * 3 + corner] * 3 + 2], 1.0f);
  }
}

TEST_F(RenderTest, FitAllFramesTheWholeScene) {
  ASSERT_NO_FATAL_FAILURE(StartRenderer(scene_));
  struct Case {
    bool perspective;
    Vec3 direction;
  };
  // Two perspective views, one head-on and one diagonal, and one oblique orthographic view are
  // checked.
  const Case cases[] = {{true, {0, 0, -1}}, {true, {-1, -1, -1}}, {false, {1, -0.5, -0.3}}};
  const Box bounds = scene_.WorldBounds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "perspective " << c.perspective << ", direction " << c.direction.x << " "
                 << c.direction.y << " " << c.direction.z);
    ViewCamera camera;
    camera.perspective = c.perspective;
    camera.direction = Normalized(c.direction);
    // Crossing twice makes up perpendicular to the direction while keeping it on the +y side.
    camera.up = Normalized(Cross(Cross(camera.direction, {0, 1, 0}), camera.direction));
    const Projection projection = ComputeProjection(
        FitAll(camera, bounds, double{kWidth} / kHeight), kWidth, kHeight, bounds);
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 ndc =
          TransformPoint(projection.viewProjection, {corner & 1 ? bounds.max.x : bounds.min.x,
                                                     corner & 2 ? bounds.max.y : bounds.min.y,
                                                     corner & 4 ? bounds.max.z : bounds.min.z});
      // After FitAll, all eight corners of the bounds fall strictly inside the -1..1 cube.
      EXPECT_LT(std::max({std::abs(ndc.x), std::abs(ndc.y), std::abs(ndc.z)}), 1);
    }
    // Drawn, the boxes stay off the picture's edges.
    renderer_->Draw(projection, {});
    std::vector<std::uint32_t> nodes;
    std::vector<float> depths;
    renderer_->ReadIds(0, 0, kWidth, kHeight, nodes, depths);
    const std::set<std::uint32_t> seen(nodes.begin(), nodes.end());
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, kBoxA + 1, kBoxB + 1}));
    for (int x = 0; x < kWidth; ++x) {
      // The ids are unsigned, so a sum of 0 means both edge pixels are background.
      EXPECT_EQ(nodes[x] + nodes[(kHeight - 1) * kWidth + x], 0u);
    }
    for (int y = 0; y < kHeight; ++y) {
      EXPECT_EQ(nodes[y * kWidth] + nodes[y * kWidth + kWidth - 1], 0u);
    }
  }
}

TEST_F(RenderTest, DescribesTreeAndRendersEngineOnTwoThreads) {
  // Each depth level indents by two spaces, and each line shows the name, the id and the node's
  // own triangles, none for the root.
  EXPECT_EQ(scene_.Describe(),
            "boxes.obj  (boxes.obj, 0 triangles)\n"
            "  BoxA  (BoxA, 12 triangles)\n"
            "  BoxB  (BoxB, 12 triangles)\n");

  Scene engine;
  std::string error;
  ASSERT_TRUE(engine.Load(kEngine, error)) << error;
  EXPECT_GT(engine.GetNodes().size(), 10u);

  // Each thread with a context of its own, as render threads are.
  std::vector<unsigned char> pictures[2];
  std::string errors[2];
  // Each thread builds its own context and renderer over the same loaded scene. Equal pictures
  // show that the output does not depend on the context.
  const auto render = [&](int t) {
    std::unique_ptr<GlContext> context = GlContext::Create(errors[t]);
    if (!context || !context->MakeCurrent()) return;
    Renderer renderer;
    if (!renderer.Initialize(engine, errors[t]) || !renderer.Resize(kWidth, kHeight, errors[t])) {
      return;
    }
    ViewCamera camera;
    camera.direction = Normalized({-1, -1, -1});
    camera.up = Normalized({-1, 2, -1});
    const Box bounds = engine.WorldBounds(0);
    renderer.Draw(ComputeProjection(FitAll(camera, bounds, double{kWidth} / kHeight), kWidth,
                                    kHeight, bounds),
                  {});
    pictures[t].resize(size_t{kWidth} * kHeight * 4);
    renderer.ReadColor(pictures[t].data());
  };
  std::thread first(render, 0), second(render, 1);
  first.join();
  second.join();
  ASSERT_EQ(pictures[0].size(), size_t{kWidth} * kHeight * 4) << errors[0];
  ASSERT_EQ(pictures[1].size(), pictures[0].size()) << errors[1];
  EXPECT_EQ(pictures[0], pictures[1]);

  const DrawState background;
  // A pixel counts as model when its summed channel difference from the background row exceeds 6.
  // Over a twentieth of the picture and over 50 distinct colours show a shaded model.
  int modelPixels = 0;
  std::set<Rgb> colors;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb rgb = ColorAt(pictures[0], {x, y});
      colors.insert(rgb);
      const Rgb expected = BackgroundAt(background, y);
      modelPixels += std::abs(rgb[0] - expected[0]) + std::abs(rgb[1] - expected[1]) +
                         std::abs(rgb[2] - expected[2]) >
                     6;
    }
  }
  EXPECT_GT(modelPixels, kWidth * kHeight / 20);
  EXPECT_GT(colors.size(), 50u);
}

TEST_F(RenderTest, LabelsStackFromTheTopLeftCorner) {
  LabelPainter painter;
  std::string error;
  ASSERT_TRUE(painter.Initialize(LabelPainter::kDefaultFont, 16, error)) << error;
  // Initialize fails for a font file that does not exist.
  EXPECT_FALSE(LabelPainter().Initialize("/nonexistent.ttf", 16, error));

  // A uniform grey canvas makes every label pixel stand out as darker or whiter.
  std::vector<unsigned char> rgba(size_t{kWidth} * kHeight * 4, 128);
  painter.Draw(rgba.data(), kWidth, kHeight, {"Zylinder 1: 12.5 mm", "Ü"});
  // Rows are bottom-up: the labels darken and whiten the top rows only.
  int darker = 0, whiter = 0, changedBelow = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int value = ColorAt(rgba, {x, y})[0];
      // Rows count from the bottom, so y below kHeight / 2 is the lower half, which labels must
      // leave untouched.
      if (y < kHeight / 2) {
        changedBelow += value != 128;
      } else {
        darker += value < 128;
        whiter += value > 200;
      }
    }
  }
  EXPECT_EQ(changedBelow, 0);
  EXPECT_GT(darker, 1000);
  EXPECT_GT(whiter, 50);
  // Labels start at the left, so the top-right pixel stays grey.
  EXPECT_EQ(ColorAt(rgba, {kWidth - 1, kHeight - 1})[0], 128);  // the top-right corner
}

}  // namespace
}  // namespace Service
