/*
 * Builds a rep that is drawn only in view mode kBackgroundViewMode: a filter-bag root holding up
 * to two surfacic faces, each with one quad covering the view, and a full-screen map material that
 * the faces inherit. CreateBackgroundRep assembles it once. UpdateBackgroundRepTexture later
 * places a texture on the material's source map parameter.
 */
#include <cfloat>

#include "KRO3DFaceGP.h"
#include "KRO3DFilterBagRep.h"
#include "KROGraphicMaterial.h"
#include "KROSurfacicRep.h"
#include "KROVisRepViewModeFilter.h"
#include "KRO3DStreamingViewer.h"

namespace {

constexpr int kBackgroundViewMode = 9;

// A quad as large as a float allows, so that it covers the view whatever the camera; its
// texture coordinates, not its position, decide where the picture goes.
KROPtr<KRO3DFaceGP> MakeFullScreenQuad() {
  // Every corner sits at ±FLT_MAX in x and y and 0 in z.
  constexpr float M = FLT_MAX;
  static constexpr float kVertices[] = {-M, -M, 0, -M, M, 0, M, M, 0, M, -M, 0};
  static constexpr int kTriangles[] = {0, 6, 3, 9, 6, 0};
  static constexpr float kTextureCoordinates[] = {0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1};
  auto quad =
      KROPtr<KRO3DFaceGP>::Adopt(new KRO3DFaceGP(kVertices, 12, nullptr, 0, kTriangles, 2, nullptr,
                                                 0, nullptr, 0, kTextureCoordinates, 3, 0x11));
  // Each call builds a fresh quad, so every face gets its own.
  quad->SetFloatProperty(1.0f);
  return quad;
}

// The two faces differ only in bit 3 of the first attribute word.
KROGraphicAttributeSet FaceAttributes(std::uint32_t faceBits) {
  // Traced for 0x30: 0xFD040400 keeps its low 24 bits, 0x00040400, the top byte is forced to give
  // 0xFF040400, bit 0 is already clear, and the face bits give 0xFF040430; 0x38 gives 0xFF040438.
  KROGraphicAttributeSet attributes{0xFD040400u, 0x000000FFu};
  attributes.first = (attributes.first & 0x00FFFFFFu) | 0xFF000000u;
  attributes.first &= ~1u;
  attributes.first |= faceBits;
  return attributes;
}

// One bounding element shared by both faces and the root.
const KRO3DBoundingSphere kBounds({0, 0, 0}, 0.0f, 0.0f, 0b00010);

void BuildFace(KROSurfacicRep& face, const KROGraphicAttributeSet& attributes,
               KRO3DFilterBagRep& root) {
  face.AddGP(MakeFullScreenQuad().Get(), attributes);
  face.SetGraphicAttributeSet(attributes);
  face.SetBoundingElement(kBounds);
  // The same view mode and arguments are used for faces, root and filter.
  face.SetViewMode(kBackgroundViewMode, 1, 0);
  root.AddChild(&face);
}

}  // namespace

KRO3DRep* KRO3DStreamingViewer::CreateBackgroundRep() {
  auto firstFace = KROPtr<KROSurfacicRep>::Adopt(KROSurfacicRep::CreateRep());
  auto root = KROPtr<KRO3DFilterBagRep>::Adopt(KRO3DFilterBagRep::CreateRep());
  // Without the first face or the root nothing is built; the second face and the filter are
  // optional.
  if (!firstFace || !root) return nullptr;

  BuildFace(*firstFace, FaceAttributes(0x30), *root);
  if (auto secondFace = KROPtr<KROSurfacicRep>::Adopt(KROSurfacicRep::CreateRep())) {
    BuildFace(*secondFace, FaceAttributes(0x38), *root);
  }
  root->SetBoundingElement(kBounds);
  root->SetViewMode(kBackgroundViewMode, 1, 0);
  if (auto filter = KROPtr<KROVisRepViewModeFilter>::Adopt(
          KROVisRepViewModeFilter::Create(kBackgroundViewMode))) {
    root->AddFilter(filter.Get());
  }
  // SetMaterialInheritance lets the faces draw with this root material, so one texture update
  // reaches both.
  auto material = KROPtr<KROGraphicMaterial>::Adopt(KROGraphicMaterial::Create());
  material->setShaderFileName(KROGraphicMaterial::kFullScreenMapShader);
  material->SetMaterialPropertiesActivation(1);
  root->SetGraphicMaterial(material.Get());
  root->SetMaterialInheritance(1);
  KRO3DFilterBagRep* result = root.Get();
  // `root` drops its reference at scope end, so this extra one is what the caller receives.
  result->AddRef();
  return result;
}

void KRO3DStreamingViewer::UpdateBackgroundRepTexture(KRO3DRep& rep,
                                                      const IVisTexturePtr& texture) {
  KROGraphicMaterial* material = rep.GetGraphicMaterial();
  if (!material) return;
  // A negative index is taken as no such parameter, and the texture is left unset.
  const int index = material->getParameter(KROGraphicMaterial::kSourceMapParameter);
  if (index >= 0) material->SetParameterTexture(index, texture);
}
