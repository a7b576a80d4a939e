#pragma once

#include <map>

#include "KROManipulator.h"
#include "KROPtr.h"
#include "KROVizSelectionTrapManager.h"

class KRONavigation3DViewer;

// The manipulator a viewer hands its selection drags to: a press of the selection button
// begins a trap, motion extends it and the release completes it, through the trap manager of
// the indicator's trap style. What a completed trap selects is up to whoever listens to that
// manager. Derived indicators extend the steps and call these.
class KROIndicator : public KROManipulator {
  KRO_DECLARE_CLASS(KROIndicator)
 public:
  explicit KROIndicator(KROCommand* father = nullptr, const KROString& name = {})
      : KROManipulator(father, name) {}

  unsigned GetTrapStyle() const { return _TrapStyle; }
  void SetTrapStyle(unsigned style) { _TrapStyle = style; }
  int GetMultiSelBehavior() const { return _MultiSelBehavior; }
  void SetMultiSelBehavior(int behavior) { _MultiSelBehavior = behavior; }

  // The manager of the current trap style, made at first use; it changes with the style.
  KROVizSelectionTrapManager* GetSelectionTrapManager();

  MInfo BeginManipulate(KRONotification* notification, KROManipulator* from) override;
  MInfo Manipulate(KRONotification* notification, KROManipulator* from) override;
  MInfo EndManipulate(KRONotification* notification, KROManipulator* from) override;

 protected:
  // Leaves the viewer it is installed in, which falls back to its own indicator.
  ~KROIndicator() override;

 private:
  friend class KRONavigation3DViewer;

  unsigned _TrapStyle = KROVizSelectionTrapManager::kRectangleTrap;
  int _MultiSelBehavior = 1;
  std::map<unsigned, KROPtr<KROVizSelectionTrapManager>> _TrapManagers;
  // Set by the viewer while this indicator is installed in it.
  KRONavigation3DViewer* _InstalledIn = nullptr;
};
