/*
 * Turns a selection drag delivered by its viewer into a selection trap. A press begins the trap,
 * motions extend it and a release completes it. Each step goes to the trap manager of the
 * indicator's current trap style. The other manipulation phases keep the KROManipulator defaults.
 */
#include "KROIndicator.h"

#include "KRODeviceEvent.h"
#include "KRONavigation3DViewer.h"

KRO_IMPLEMENT_CLASS(KROIndicator, KROManipulator)

KROIndicator::~KROIndicator() {
  // Uninstalling through the viewer makes it fall back to its own indicator instead of keeping a
  // pointer to this one.
  if (_InstalledIn) _InstalledIn->SetIndicator(nullptr, 0);
}

KROVizSelectionTrapManager* KROIndicator::GetSelectionTrapManager() {
  KROPtr<KROVizSelectionTrapManager>& manager = _TrapManagers[_TrapStyle];
  // A manager is made the first time a style is used and is kept after that, so every style has at
  // most one manager.
  if (!manager)
    manager = KROPtr<KROVizSelectionTrapManager>::Adopt(new KROVizSelectionTrapManager(_TrapStyle));
  return manager.Get();
}

MInfo KROIndicator::BeginManipulate(KRONotification* notification, KROManipulator*) {
  const auto* press = dynamic_cast<const KROPressEvent*>(notification);
  // Events of another kind are reported as Ignored and leave the trap untouched.
  if (!press) return MInfo::Ignored;
  GetSelectionTrapManager()->Begin(static_cast<float>(press->GetX()),
                                   static_cast<float>(press->GetY()));
  return MInfo::Done;
}

MInfo KROIndicator::Manipulate(KRONotification* notification, KROManipulator*) {
  const auto* motion = dynamic_cast<const KROMotionEvent*>(notification);
  if (!motion) return MInfo::Ignored;
  GetSelectionTrapManager()->Extend(motion->GetX(), motion->GetY());
  return MInfo::Done;
}

MInfo KROIndicator::EndManipulate(KRONotification* notification, KROManipulator*) {
  const auto* release = dynamic_cast<const KROReleaseEvent*>(notification);
  if (!release) return MInfo::Ignored;
  GetSelectionTrapManager()->Complete(static_cast<float>(release->GetX()),
                                      static_cast<float>(release->GetY()));
  return MInfo::Done;
}
