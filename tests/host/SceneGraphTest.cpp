/*
 * Exercises scene-graph building blocks without a display. Materials look up parameters by shader
 * and hold a texture per parameter, and faces check their arrays and keep copies only if they hold
 * together. Bag reps hold children with reference counts and parent links and refuse cycles, while
 * surfacic reps hold primitives with attribute sets. GetRefCount is read directly to prove that
 * each link added, removed or dropped takes or releases exactly one reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "HostTestImages.h"
#include "KRO2DBagRep.h"
#include "KRO3DFaceGP.h"
#include "KRO3DFilterBagRep.h"
#include "KRO3DViewpoint.h"
#include "KROGraphicMaterial.h"
#include "KROSurfacicRep.h"
#include "VisTextureFactory.h"

namespace {

struct ParameterLookup {
  const char* name;
  const char* shader;
  const char* parameter;
  int index;
};

class MaterialParameterTest : public testing::TestWithParam<ParameterLookup> {};

TEST_P(MaterialParameterTest, FindsTheParametersOfKnownShadersOnly) {
  const ParameterLookup& c = GetParam();
  KROPtr<KROGraphicMaterial> material =
      KROPtr<KROGraphicMaterial>::Adopt(KROGraphicMaterial::Create());
  // With no shader set, every parameter lookup misses.
  if (c.shader) material->setShaderFileName(c.shader);
  EXPECT_EQ(material->getParameter(c.parameter), c.index);
}

// Only TCToFullScreenMap is known here, with sourceMap at index 0; any other name, a null name,
// another shader or none gives -1.
INSTANTIATE_TEST_SUITE_P(
    Material, MaterialParameterTest,
    testing::Values(ParameterLookup{"FullScreenSource", "TCToFullScreenMap", "sourceMap", 0},
                    ParameterLookup{"FullScreenUnknownName", "TCToFullScreenMap", "normalMap", -1},
                    ParameterLookup{"FullScreenNullName", "TCToFullScreenMap", nullptr, -1},
                    ParameterLookup{"UnknownShader", "Phong", "sourceMap", -1},
                    ParameterLookup{"NoShader", nullptr, "sourceMap", -1}),
    host_test::CaseName());

TEST(Material, HoldsTexturesOfItsParametersOnlyAndDropsThemWithItsShader) {
  KROPtr<KROGraphicMaterial> material =
      KROPtr<KROGraphicMaterial>::Adopt(KROGraphicMaterial::Create());
  // A 1 by 1 image of zeroed pixels is enough to make a texture.
  IVisTexturePtr texture = VisTextureFactory::CreateTexture(
      host_test::MakeImage(1, 1, [](int, int) { return host_test::Rgba{}; }).Get(), false, false);
  EXPECT_EQ(material->SetParameterTexture(0, texture), E_INVALIDARG) << "no shader, no parameter";
  material->setShaderFileName(KROGraphicMaterial::kFullScreenMapShader);
  // The full-screen shader's only parameter is index 0, so 1 and -1 are out of range.
  EXPECT_EQ(material->SetParameterTexture(1, texture), E_INVALIDARG);
  EXPECT_EQ(material->SetParameterTexture(-1, texture), E_INVALIDARG);
  EXPECT_EQ(material->SetParameterTexture(0, texture), S_OK);
  EXPECT_EQ(material->GetParameterTexture(0), texture);
  // kFullScreenMapShader names the same shader the string cases use.
  EXPECT_STREQ(material->GetShaderFileName(), "TCToFullScreenMap");
  // Switching shader drops the textures bound under the old one.
  material->setShaderFileName("Phong");
  EXPECT_FALSE(material->GetParameterTexture(0));
  // Only the test's own reference is left, so the material released its reference when it dropped
  // the texture.
  EXPECT_EQ(texture->GetRefCount(), 1u);
}

// A unit quad: four vertices, two triangles, texture coordinates at the corners.
const std::vector<float> kQuadVertices{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Two coordinates per vertex, matching the textureDimension of 2 the valid cases pass.
const std::vector<float> kQuadTextureCoordinates{0, 0, 1, 0, 1, 1, 0, 1};

// triangles holds offsets into the vertex floats, three per triangle, so vertex k starts at offset
// 3k; normalFloatCount is the length claimed for the twelve zero normals.
struct FaceArrays {
  const char* name;
  std::vector<float> vertices;
  std::vector<int> triangles;
  int normalFloatCount;
  int stripCount;
  int textureDimension;
  bool valid;
};

class FaceValidationTest : public testing::TestWithParam<FaceArrays> {};

TEST_P(FaceValidationTest, KeepsCopiesOfArraysThatHoldTogetherAndNothingOfOthers) {
  const FaceArrays& c = GetParam();
  // Twelve normal floats fit the quad's four vertices; cases vary only the count they claim.
  const std::vector<float> normals(12, 0.0f);
  // Strip data is passed only when stripCount is non-zero, and the one case that does is refused.
  const std::vector<int> strips{0, 3, 6};
  KROPtr<KRO3DFaceGP> face = KROPtr<KRO3DFaceGP>::Adopt(new KRO3DFaceGP(
      c.vertices.data(), static_cast<int>(c.vertices.size()), normals.data(), c.normalFloatCount,
      c.triangles.data(), static_cast<int>(c.triangles.size() / 3),
      c.stripCount ? strips.data() : nullptr, c.stripCount, nullptr, 0,
      kQuadTextureCoordinates.data(), c.textureDimension, 0));
  // The constructor does the validation, so IsValid is read straight after it.
  EXPECT_EQ(face->IsValid(), c.valid);
  if (c.valid) {
    EXPECT_EQ(face->GetVertices(), c.vertices);
    EXPECT_EQ(face->GetTriangles(), c.triangles);
    EXPECT_EQ(face->GetTextureCoordinates(), kQuadTextureCoordinates);
  } else {
    // A refused face keeps none of its arrays, not even those that were well formed on their own.
    EXPECT_TRUE(face->GetVertices().empty());
    EXPECT_TRUE(face->GetTriangles().empty());
    EXPECT_TRUE(face->GetTextureCoordinates().empty());
  }
}

// The failure cases break one rule each: 7 is no multiple of 3, 12 is one vertex past offset 9,
// the last in 12 floats, -3 is negative, 11 floats leave a partial vertex, and 9 normal floats do
// not match 12 vertex floats.
INSTANTIATE_TEST_SUITE_P(
    FaceGP, FaceValidationTest,
    testing::Values(
        FaceArrays{"Quad", kQuadVertices, {0, 3, 6, 0, 6, 9}, 12, 0, 2, true},
        FaceArrays{"QuadWithoutNormals", kQuadVertices, {0, 3, 6, 0, 6, 9}, 0, 0, 2, true},
        FaceArrays{"OffsetNotAMultipleOfThree", kQuadVertices, {0, 3, 6, 0, 7, 9}, 12, 0, 2, false},
        FaceArrays{"OffsetPastTheVertices", kQuadVertices, {0, 3, 6, 0, 6, 12}, 12, 0, 2, false},
        FaceArrays{"NegativeOffset", kQuadVertices, {0, 3, 6, -3, 6, 9}, 12, 0, 2, false},
        FaceArrays{"PartialVertex", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 3, 6}, 0, 0, 2, false},
        FaceArrays{"NormalsOfAnotherCount", kQuadVertices, {0, 3, 6}, 9, 0, 2, false},
        FaceArrays{"Strips", kQuadVertices, {0, 3, 6}, 12, 3, 2, false},
        FaceArrays{"TextureDimensionZero", kQuadVertices, {0, 3, 6}, 12, 0, 0, false}),
    host_test::CaseName());

TEST(BagRep, HoldsItsChildrenAndRefusesCycles) {
  KROPtr<KRO3DFilterBagRep> root = KROPtr<KRO3DFilterBagRep>::Adopt(KRO3DFilterBagRep::CreateRep());
  KROPtr<KRO3DBagRep> middle = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  KROPtr<KROSurfacicRep> leaf = KROPtr<KROSurfacicRep>::Adopt(KROSurfacicRep::CreateRep());
  EXPECT_EQ(root->AddChild(middle.Get()), S_OK);
  EXPECT_EQ(middle->AddChild(leaf.Get()), S_OK);
  // Adding a child already held returns S_FALSE and takes no second reference.
  EXPECT_EQ(middle->AddChild(leaf.Get()), S_FALSE);
  // Two references: the test's and middle's.
  EXPECT_EQ(leaf->GetRefCount(), 2u);

  // root already holds middle, so adding root under middle would close a loop; a rep under itself
  // is the shortest loop.
  EXPECT_EQ(middle->AddChild(root.Get()), E_INVALIDARG);
  EXPECT_EQ(middle->AddChild(middle.Get()), E_INVALIDARG);
  EXPECT_EQ(root->AddChild(nullptr), E_INVALIDARG);
  // The refused additions took no reference on root.
  EXPECT_EQ(root->GetRefCount(), 1u);

  EXPECT_EQ(middle->RemoveChild(leaf.Get()), S_OK);
  // Removing an absent child returns S_FALSE.
  EXPECT_EQ(middle->RemoveChild(leaf.Get()), S_FALSE);
  EXPECT_EQ(leaf->GetRefCount(), 1u);
  EXPECT_TRUE(middle->GetChildren().empty());
}

TEST(BagRep, ChildrenKnowTheirParentsUntilEitherSideLetsGo) {
  KROPtr<KRO3DBagRep> first = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  KROPtr<KRO2DBagRep> overlay = KROPtr<KRO2DBagRep>::Adopt(new KRO2DBagRep);
  KROPtr<KRO3DBagRep> leaf = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  ASSERT_EQ(first->AddChild(leaf.Get()), S_OK);
  ASSERT_EQ(overlay->AddChild(leaf.Get()), S_OK);
  // A rep may have several parents, listed in the order they added it.
  EXPECT_EQ(leaf->GetParents(), (std::vector<KRORep*>{first.Get(), overlay.Get()}));
  EXPECT_FALSE(overlay->IsA3DRep());
  EXPECT_TRUE(leaf->IsA3DRep());
  // A cycle through a group of another kind is a cycle all the same.
  EXPECT_EQ(leaf->AddChild(first.Get()), E_INVALIDARG);
  // A 2D bag refuses itself too.
  EXPECT_EQ(overlay->AddChild(overlay.Get()), E_INVALIDARG);

  EXPECT_EQ(first->RemoveChild(leaf.Get()), S_OK);
  EXPECT_EQ(leaf->GetParents(), (std::vector<KRORep*>{overlay.Get()}));
  // Destroying a parent also clears the link on the child's side.
  overlay.Reset();
  EXPECT_EQ(leaf->GetNbParents(), 0);

  // Copies start outside the graph.
  ASSERT_EQ(first->AddChild(leaf.Get()), S_OK);
  // Both copy construction and copy assignment from a rep that has a parent leave the copy with
  // none.
  KROPtr<KRO3DBagRep> copy = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep(*leaf));
  EXPECT_EQ(copy->GetNbParents(), 0);
  *copy = *leaf;
  EXPECT_EQ(copy->GetNbParents(), 0);
}

TEST(BagRep, TheViewpointRootHoldsTheRepsDrawn) {
  KROPtr<KRO3DViewpoint> viewpoint = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
  KROPtr<KRO3DBagRep> rep = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  ASSERT_EQ(viewpoint->AddRep(rep.Get()), S_OK);
  // AddRep hangs the rep under the viewpoint's root rep, not under the viewpoint itself.
  EXPECT_EQ(rep->GetParents(), (std::vector<KRORep*>{viewpoint->GetRootRep()}));
  // GetReps returns the root's own child list, not a copy.
  EXPECT_EQ(&viewpoint->GetReps(), &viewpoint->GetRootRep()->GetChildren());
  viewpoint.Reset();
  // Destroying the viewpoint unlinks the rep from its root.
  EXPECT_EQ(rep->GetNbParents(), 0);
}

TEST(SurfacicRep, HoldsItsPrimitivesWithTheirAttributes) {
  KROPtr<KROSurfacicRep> rep = KROPtr<KROSurfacicRep>::Adopt(KROSurfacicRep::CreateRep());
  // 12 floats make four vertices; every other array is null with a count of 0.
  auto* face = new KRO3DFaceGP(kQuadVertices.data(), 12, nullptr, 0, nullptr, 0, nullptr, 0,
                               nullptr, 0, nullptr, 0, 0);
  EXPECT_EQ(rep->AddGP(face, {5, 6}), S_OK);
  // AddGP took its own reference, so the test drops the one new gave it, and the face lives on in
  // the rep.
  face->Release();
  // A null primitive is refused whatever its attributes.
  EXPECT_EQ(rep->AddGP(nullptr, {}), E_INVALIDARG);
  ASSERT_EQ(rep->GetPrimitives().size(), 1u);
  EXPECT_EQ(rep->GetPrimitives()[0].face->GetVertexCount(), 4);
  EXPECT_EQ(rep->GetPrimitives()[0].attributes, (KROGraphicAttributeSet{5, 6}));
}

}  // namespace
