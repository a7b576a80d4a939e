/*
 * Records a pointer path as flat x, y pairs from Begin through Extend to Complete, then publishes
 * it as TRAP_COMPLETED with a KROVizSelectionTrapDefinitionEvent. Extend and Complete do nothing
 * until Begin has run.
 */
#include "KROVizSelectionTrapManager.h"

#include "KROPtr.h"

KRO_IMPLEMENT_CLASS(KROVizSelectionTrapDefinitionEvent, KRONotification)
KRO_IMPLEMENT_CLASS(KROVizSelectionTrapManager, KROEventSubscriber)
KRO_IMPLEMENT_NOTIFICATION(KROVizSelectionTrapManager, TRAP_COMPLETED)

KROVizSelectionTrapDefinitionEvent::~KROVizSelectionTrapDefinitionEvent() = default;
KROVizSelectionTrapManager::~KROVizSelectionTrapManager() = default;

void KROVizSelectionTrapManager::Begin(float x, float y) {
  _Points = {x, y};
}

void KROVizSelectionTrapManager::Extend(float x, float y) {
  if (_Points.empty()) return;
  // A pointer that stays put adds nothing to a polygon.
  if (_Points[_Points.size() - 2] == x && _Points.back() == y) return;
  _Points.push_back(x);
  _Points.push_back(y);
}

void KROVizSelectionTrapManager::Complete(float x, float y) {
  if (_Points.empty()) return;
  Extend(x, y);
  std::vector<float> points;
  // Swapping empties _Points, so later Extend or Complete calls wait for the next Begin.
  points.swap(_Points);
  if (points.size() > 2 && _TrapStyle != kPolygonTrap) {
    // Styles other than kPolygonTrap keep only the end points: {0,0, 5,2, 9,4} becomes {0,0, 9,4}.
    points = {points[0], points[1], points[points.size() - 2], points.back()};
  }
  const auto trap = KROPtr<KROVizSelectionTrapDefinitionEvent>::Adopt(
      new KROVizSelectionTrapDefinitionEvent(std::move(points)));
  if (_CallbackManager) _CallbackManager->DispatchCallbacks(TRAP_COMPLETED(), trap.Get(), this);
}
