#pragma once

#include <utility>
#include <vector>

#include "KROEventSubscriber.h"
#include "KRONotification.h"

// A completed selection trap: its control points in window pixels, x0, y0, x1, y1...
class KROVizSelectionTrapDefinitionEvent : public KRONotification {
  KRO_DECLARE_CLASS(KROVizSelectionTrapDefinitionEvent)
 public:
  explicit KROVizSelectionTrapDefinitionEvent(std::vector<float> controlPoints)
      : _ControlPoints(std::move(controlPoints)) {}

  int GetNbControlPoints() const { return static_cast<int>(_ControlPoints.size() / 2); }
  // Null when there is none.
  const float* GetControlPoints() const {
    return _ControlPoints.empty() ? nullptr : _ControlPoints.data();
  }

 protected:
  ~KROVizSelectionTrapDefinitionEvent() override;

 private:
  const std::vector<float> _ControlPoints;
};

// Turns a drag of the selection button into a trap and publishes it as TRAP_COMPLETED: a
// release where the press was is a click, a trap of one point; otherwise a rectangle trap has
// its two opposite corners and a polygon trap every point the pointer went through.
class KROVizSelectionTrapManager : public KROEventSubscriber {
  KRO_DECLARE_CLASS(KROVizSelectionTrapManager)
 public:
  // The host's trap styles.
  static constexpr unsigned kRectangleTrap = 1;
  static constexpr unsigned kPolygonTrap = 2;
  static constexpr unsigned kDualModeTrap = 4;

  explicit KROVizSelectionTrapManager(unsigned trapStyle) : _TrapStyle(trapStyle) {}

  KRO_DECLARE_NOTIFICATION(TRAP_COMPLETED)

  unsigned GetTrapStyle() const { return _TrapStyle; }
  void Begin(float x, float y);
  // Ignored outside a trap.
  void Extend(float x, float y);
  // Ends the trap and publishes it; ignored outside a trap.
  void Complete(float x, float y);

 protected:
  ~KROVizSelectionTrapManager() override;

 private:
  const unsigned _TrapStyle;
  // The points the pointer went through since Begin, x then y; empty outside a trap.
  std::vector<float> _Points;
};
