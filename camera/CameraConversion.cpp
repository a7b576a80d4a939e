/*
 * Converts a view's KRO3DViewpoint into a new KROVisCamera and writes a camera's state back into
 * that viewpoint. Both directions map clipping through two mode numbers, automatic and explicit,
 * and copy lens blades only for a camera of type 0, which the write-back treats as perspective. A
 * muted write-back lifts the viewer's own modification callback from the viewpoint while it sets
 * the values, so the change is not reported back.
 */
#include <memory>

#include "KRO3DStreamingViewer.h"
#include "KROVisOrthogonalCamera.h"
#include "KROVisPerspectiveCamera.h"
#include "viewer/ViewTable.h"

namespace {
constexpr int kAutomaticClipping = 0;
constexpr int kExplicitClipping = 3;
}  // namespace

KROVisCamera* KRO3DStreamingViewer::_GetVisCameraFromViewpoint(unsigned int viewIndex) {
  // An index past the table, a view with no bound viewpoint or a failed creation below all yield
  // null.
  if (viewIndex >= _Views.size() || !_Views[viewIndex].viewpoint) return nullptr;
  const KRO3DViewpoint& viewpoint = *_Views[viewIndex].viewpoint;

  const bool perspective = viewpoint.GetProjectionType() == KRO3DViewpoint::kPerspectiveProjection;
  KROVisCamera* camera =
      perspective
          ? static_cast<KROVisCamera*>(KROVisPerspectiveCamera::Create(
                viewpoint.GetOrigin(), viewpoint.GetSightDirection(), viewpoint.GetUpDirection()))
          : KROVisOrthogonalCamera::Create(viewpoint.GetOrigin(), viewpoint.GetSightDirection(),
                                           viewpoint.GetUpDirection());
  if (!camera) return nullptr;
  camera->SetOrigin(viewpoint.GetOrigin());
  camera->SetDirection(viewpoint.GetSightDirection());
  camera->SetUpDirection(viewpoint.GetUpDirection());

  // Modes other than automatic and explicit have no camera counterpart.
  if (viewpoint.GetClippingMode() == kAutomaticClipping) {
    if (!camera->IsAutomaticClipping()) camera->SetAutomaticClipping(true);
  } else if (viewpoint.GetClippingMode() == kExplicitClipping) {
    // Near and far are read from the viewpoint only in explicit mode.
    float nearValue = 0, farValue = 0;
    viewpoint.GetClippingValue(nearValue, farValue);
    camera->SetNearDistance(nearValue);
    camera->SetFarDistance(farValue);
  }
  camera->SetFocusDistance(viewpoint.GetFocusDistance());
  camera->SetAngle(viewpoint.GetAngle());
  camera->SetAperture(viewpoint.GetAperture());
  // Only the perspective camera has blades, so the downcast is guarded by type 0, the value the
  // write-back maps to a perspective projection.
  if (camera->GetType() == 0) {
    auto* lens = static_cast<KROVisPerspectiveCamera*>(camera);
    lens->SetBlades(viewpoint.GetBladeCount());
    lens->SetBladeRotation(viewpoint.GetBladeRotation());
  }
  return camera;
}

// A muted change is one the service asked for: reporting it back would echo the camera.
void KRO3DStreamingViewer::_SetupViewpointFromSceneCamera(unsigned int viewIndex,
                                                          const KROVisCamera& camera, bool mute) {
  const std::shared_ptr<ViewParameters> view = _Views.Find(viewIndex);
  if (!view || !view->viewpoint) return;
  // Holding the view's shared entry and the viewpoint keeps both alive through the listeners that
  // run once the modification ends, even if they unbind the view.
  const KROPtr<KRO3DViewpoint> bound = view->viewpoint;
  KRO3DViewpoint& viewpoint = *bound;

  // Only a muted call that finds a live subscription removes it, and only such a call may restore
  // it afterwards.
  const bool resubscribe = mute && view->viewpointModifiedCallbackId != 0;
  if (resubscribe) {
    RemoveCallback(&viewpoint, view->viewpointModifiedCallbackId);
    view->viewpointModifiedCallbackId = 0;
  }

  viewpoint.BeginModification();
  viewpoint.SetOrigin(camera.GetOrigin());
  viewpoint.SetSightDirection(camera.GetDirection());
  viewpoint.SetUpDirection(camera.GetUpDirection());
  // A camera without automatic clipping becomes mode 3 with its near and far distances, any other
  // becomes mode 0, so only these two modes survive a round trip.
  if (!camera.IsAutomaticClipping()) {
    viewpoint.SetClippingMode(kExplicitClipping);
    viewpoint.SetClippingValue(camera.GetNearDistance(), camera.GetFarDistance());
  } else {
    viewpoint.SetClippingMode(kAutomaticClipping);
  }
  const bool perspective = camera.GetType() == 0;
  viewpoint.SetProjectionType(perspective ? KRO3DViewpoint::kPerspectiveProjection
                                          : KRO3DViewpoint::kOrthogonalProjection);
  viewpoint.SetFocusDistance(camera.GetFocusDistance());
  viewpoint.SetAngle(camera.GetAngle());
  viewpoint.SetAperture(camera.GetAperture());
  if (perspective) {
    const auto& lens = static_cast<const KROVisPerspectiveCamera&>(camera);
    viewpoint.SetBladeCount(lens.GetBlades());
    viewpoint.SetBladeRotation(lens.GetBladeRotation());
  }
  viewpoint.EndModification(1);

  // The viewpoint's listeners may have unbound the view, or bound it afresh with its own
  // subscription: only a view still missing the one taken away gets it back.
  if (resubscribe && _Views.Holds(viewIndex, *view) && view->viewpoint.Get() == &viewpoint &&
      view->viewpointModifiedCallbackId == 0) {
    view->viewpointModifiedCallbackId =
        AddCallback(&viewpoint, KRO3DViewpoint::VIEWPOINT_MODIFIED(),
                    &KRO3DStreamingViewer::_OnViewpointModified, viewIndex);
  }
}
