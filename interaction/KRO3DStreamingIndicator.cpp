/*
 * An indicator that takes the place of the viewer's current one, inheriting its father, trap style
 * and multi-selection behaviour, and putting them back when destroyed. Each BeginManipulate
 * subscribes it to the completion of whichever selection trap manager is current. A completed trap
 * with one control point becomes a "streamingPick" request to the view's node, and more points
 * become a "streamingPickTrap" request, with window positions made relative to the viewport.
 * Answers go to the viewer's pick handlers through the captured viewer pointer and view index, not
 * through this object. Detach drops the subscription and the replaced indicator without restoring
 * it.
 */
#include "KRO3DStreamingIndicator.h"

#include <cstdint>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "VOZ/Callbacks.h"
#include "VOZ/Parameters.h"
#include "viewer/ViewTable.h"

KRO_IMPLEMENT_CLASS(KRO3DStreamingIndicator, KRO3DIndicator)

namespace {

// What an area pick asks for, by the host's trap style and multi-selection behaviour, and
// whether its positions are measured from the top of the viewport (a polygon's are not).
struct AreaSelection {
  const char* type;
  bool flip;
};

// Rectangle behaviours 1 to 8 index the table from 0, so behaviour 2 gives "intersect". Any other
// behaviour or an unknown trap style gives "unsupported". Only a polygon is not flipped.
AreaSelection SelectionFor(unsigned trapStyle, int multiSelBehavior) {
  static constexpr const char* kRectangleTypes[] = {"inside",
                                                    "intersect",
                                                    "outside",
                                                    "outside_intersect",
                                                    "subelements_inside",
                                                    "subelements_visible_inside",
                                                    "subelements_intersect",
                                                    "subelements_visible_intersect"};
  switch (trapStyle) {
    case KROVizSelectionTrapManager::kRectangleTrap:
      if (multiSelBehavior >= 1 && multiSelBehavior <= 8) {
        return {kRectangleTypes[multiSelBehavior - 1], true};
      }
      return {"unsupported", true};
    case KROVizSelectionTrapManager::kPolygonTrap:
      return {"polygon", false};
    case KROVizSelectionTrapManager::kDualModeTrap:
      return {"dualmode", true};
    default:
      return {"unsupported", true};
  }
}

// Truncated toward zero, then made relative to the viewport; what lies left of or above it
// wraps around as an unsigned 32-bit value.
std::uint32_t ViewportPosition(float windowPosition, int offset) {
  // Example: 120.7 with offset 20 gives 100, while 10.2 with offset 20 gives -10, which is sent as
  // 4294967286.
  return static_cast<std::uint32_t>(static_cast<int>(windowPosition) - offset);
}

}  // namespace

KRO3DStreamingIndicator::KRO3DStreamingIndicator(KRO3DStreamingViewer* viewer,
                                                 const KROString& name, unsigned int viewIndex)
    : KRO3DIndicator(viewer, name, viewer->GetMain3DViewpoint()),
      _Viewer(viewer),
      _ViewIndex(viewIndex) {
  // SetIndicator hands back the indicator it replaced. With none, there are no settings to inherit
  // and nothing to restore.
  KROIndicator* previous = viewer->SetIndicator(this, 0);
  if (!previous) return;
  SetFather(previous->GetFather());
  // Held so that the destructor can reinstall it.
  _PreviousIndicator = KROPtr<KROIndicator>(previous);
  SetMultiSelBehavior(previous->GetMultiSelBehavior());
  SetTrapStyle(previous->GetTrapStyle());
}

KRO3DStreamingIndicator::~KRO3DStreamingIndicator() {
  Unsubscribe();
  if (_PreviousIndicator) {
    // Settings changed while this indicator was active carry over to the restored one.
    _PreviousIndicator->SetMultiSelBehavior(GetMultiSelBehavior());
    _PreviousIndicator->SetTrapStyle(GetTrapStyle());
    _Viewer->SetIndicator(_PreviousIndicator.Get(), 0);
    _PreviousIndicator.Reset();
  }
}

void KRO3DStreamingIndicator::Detach() {
  Unsubscribe();
  _PreviousIndicator.Reset();
}

void KRO3DStreamingIndicator::Unsubscribe() {
  // An id of 0 means no subscription is held.
  if (_TrapCallbackId != 0 && _TrapManager) RemoveCallback(_TrapManager.Get(), _TrapCallbackId);
  _TrapManager.Reset();
  _TrapCallbackId = 0;
}

MInfo KRO3DStreamingIndicator::BeginManipulate(KRONotification* notification,
                                               KROManipulator* from) {
  KROVizSelectionTrapManager* current = GetSelectionTrapManager();
  // Subscribes again only when the trap manager has changed. A null manager leaves no
  // subscription.
  if (current != _TrapManager.Get()) {
    Unsubscribe();
    if (current) {
      _TrapManager = KROPtr<KROVizSelectionTrapManager>(current);
      _TrapCallbackId = AddCallback(current, KROVizSelectionTrapManager::TRAP_COMPLETED(),
                                    &KRO3DStreamingIndicator::OnTrapCompleted, 0);
    }
  }
  return KRO3DIndicator::BeginManipulate(notification, from);
}

void KRO3DStreamingIndicator::OnTrapCompleted(const char*, KROBaseUnknown*,
                                              KRONotification* notification, KROSubscriberData,
                                              KROCallbackId) {
  const auto* trap = dynamic_cast<const KROVizSelectionTrapDefinitionEvent*>(notification);
  const float* points = trap ? trap->GetControlPoints() : nullptr;
  // Control points are x, y pairs, and at least one point is needed.
  if (!points || trap->GetNbControlPoints() < 1) return;
  // Traps are ignored once the view index is out of range or its view no longer shows the main
  // viewpoint.
  if (_ViewIndex >= _Viewer->_Views.size() ||
      _Viewer->_Views[_ViewIndex].viewpoint.Get() != _Viewer->GetMain3DViewpoint()) {
    return;
  }
  if (trap->GetNbControlPoints() == 1) {
    // Clicks are the device forwarding's when it manages the selection button.
    if ((KRO3DStreamingViewer::kManagedMouseButtons & 2u) != 0) return;
    SendPointPick(points[0], points[1]);
  } else {
    SendAreaPick(trap->GetNbControlPoints(), points);
  }
}

// The answers go to the viewer and the view directly: this indicator may be gone by then.
void KRO3DStreamingIndicator::SendPointPick(float x, float y) {
  int offsetX = 0, offsetY = 0;
  // A point pick always measures positions from the top of the viewport.
  _Viewer->GetMultiviewCursorOffset(*_Viewer->GetMain3DViewpoint(), offsetX, offsetY, true);
  VOZ::Parameters request;
  request.WriteUint32("positionX", ViewportPosition(x, offsetX));
  request.WriteUint32("positionY", ViewportPosition(y, offsetY));
  // The answer handler reads `_AddModifier` again when the answer arrives, so it may differ from
  // the value sent here.
  request.WriteBool("addModifier", _Viewer->_AddModifier);
  request.WriteBool("showHighlight", _Viewer->_AutoHighlight);
  KRO3DStreamingViewer* viewer = _Viewer;
  const unsigned int view = _ViewIndex;
  viewer->VOZNonBlockingCall(view, "streamingPick", 1, request,
                             VOZ::Callbacks([viewer, view](const VOZ::Parameters& answer) {
                               viewer->_OnPick(view, answer, viewer->_AddModifier);
                               return viewer->UpdateCallIdentifier(view, answer);
                             }));
}

void KRO3DStreamingIndicator::SendAreaPick(int pointCount, const float* points) {
  const AreaSelection selection = SelectionFor(GetTrapStyle(), GetMultiSelBehavior());
  int offsetX = 0, offsetY = 0;
  _Viewer->GetMultiviewCursorOffset(*_Viewer->GetMain3DViewpoint(), offsetX, offsetY,
                                    selection.flip);
  std::vector<std::uint32_t> positions;
  // Two positions per control point.
  positions.reserve(2 * static_cast<size_t>(pointCount));
  for (int point = 0; point < pointCount; ++point) {
    positions.push_back(ViewportPosition(points[2 * point], offsetX));
    positions.push_back(ViewportPosition(points[2 * point + 1], offsetY));
  }
  VOZ::Parameters request;
  request.WriteString("selectionType", selection.type);
  request.WriteUint32Array("selectionPoints", positions);
  request.WriteBool("showHighlight", _Viewer->_AutoHighlight);
  KRO3DStreamingViewer* viewer = _Viewer;
  const unsigned int view = _ViewIndex;
  // Captured now, so the answer is handled with the modifier state of the moment the trap
  // completed.
  const bool addModifier = _Viewer->_AddModifier;
  viewer->VOZNonBlockingCall(
      view, "streamingPickTrap", 1, request,
      VOZ::Callbacks([viewer, view, addModifier](const VOZ::Parameters& answer) {
        viewer->_OnPickTrap(view, answer, addModifier);
        return S_OK;
      }));
}
