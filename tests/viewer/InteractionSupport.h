/*
 * Helpers shared by the interaction tests: builders for the service's pick answers, recorders for
 * what the viewer hands a manipulator and a command, and a driver that feeds synthetic mouse and
 * keyboard events to a graphic window. The answer builders write rep paths under repIds, as one
 * object for a point pick and as an array for an area pick. The recorders only append to public
 * vectors, which tests read after running the event loop.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "KRODeviceEvent.h"
#include "KROGraphicWindow.h"
#include "KROManipulator.h"
#include "KROMultiSel.h"
#include "KROViewerEvent.h"
#include "VOZ/Parameters.h"
#include "camera/RemoteObjectTypes.h"
#include "VisRepPath.h"

// What the service answers to picks.
inline Vis::RepPath Path(std::initializer_list<const char*> repIds,
                         std::vector<std::int32_t> subElements = {}) {
  // An empty id list gives a path that names no rep, which the pick tests use as a miss.
  Vis::RepPath path;
  for (const char* id : repIds) path.repIDs.emplace_back(id);
  path.subElementIndices = std::move(subElements);
  return path;
}

inline VOZ::Parameters PointPickAnswer(const Vis::RepPath& path) {
  VOZ::Parameters answer;
  answer.WriteObject("repIds", RemoteObjectType::kRepPath, path);
  return answer;
}

inline VOZ::Parameters AreaPickAnswer(const std::vector<Vis::RepPath>& paths) {
  // WriteObjectArray takes owned objects, so each path is first copied into its own unique_ptr.
  std::vector<std::unique_ptr<Vis::RepPath>> owned;
  for (const Vis::RepPath& path : paths) owned.push_back(std::make_unique<Vis::RepPath>(path));
  VOZ::Parameters answer;
  answer.WriteObjectArray("repIds", RemoteObjectType::kRepPath, owned);
  return answer;
}

// A manipulator that records the steps it is taken through and what the viewer event told it.
class RecordingManipulator : public KROManipulator {
 public:
  struct Step {
    std::string name;
    // Stays −1 when the viewer event carries no device event.
    int modifierState;
    std::vector<KRORep*> reps;
    std::vector<int> subElements;
    std::optional<KROMathPoint> intersection;
    bool hasVizViewer;
    // True only when the event's device is a mouse device, so keyboard events leave it false.
    bool fromMouse;
  };
  std::vector<Step> steps;

  std::vector<std::string> StepNames() const {
    std::vector<std::string> names;
    for (const Step& step : steps) names.push_back(step.name);
    return names;
  }

  MInfo Preactivate(KRONotification* n, KROManipulator*) override {
    return Record("Preactivate", n);
  }
  MInfo Activate(KRONotification* n, KROManipulator*) override { return Record("Activate", n); }
  MInfo BeginManipulate(KRONotification* n, KROManipulator*) override {
    return Record("BeginManipulate", n);
  }
  MInfo Manipulate(KRONotification* n, KROManipulator*) override { return Record("Manipulate", n); }
  MInfo EndManipulate(KRONotification* n, KROManipulator*) override {
    return Record("EndManipulate", n);
  }

 private:
  MInfo Record(const char* name, KRONotification* notification) {
    const auto* event = dynamic_cast<const KROViewerEvent*>(notification);
    // A notification that is not a viewer event is reported as Ignored and not recorded.
    if (!event) return MInfo::Ignored;
    Step step{name,
              -1,
              {},
              event->GetPickPath().GetSubElementIndices(),
              event->GetPickPath().GetIntersection(),
              event->GetVizViewer() != nullptr,
              dynamic_cast<KROMouseDevice*>(event->GetDevice()) != nullptr};
    if (event->GetDeviceEvent()) step.modifierState = event->GetDeviceEvent()->GetModifierState();
    // Only raw pointers are stored, so a recorded step does not keep its reps alive.
    for (const auto& rep : event->GetPickPath().GetReps()) step.reps.push_back(rep.Get());
    steps.push_back(std::move(step));
    return MInfo::Done;
  }
};

// Takes the multi-selections sent up to it: for each, the reps of each pick path.
class SelectionAgent : public KROCommand {
 public:
  std::vector<std::vector<std::vector<KRORep*>>> selections;

 protected:
  bool ReceiveNotification(KROCommand*, KRONotification* notification) override {
    const auto* multiSel = dynamic_cast<KROMultiSel*>(notification);
    // Any other notification returns false, so this command does not handle it.
    if (!multiSel) return false;
    const KROPickPathList& paths = multiSel->GetEvent()->GetContainedObject();
    std::vector<std::vector<KRORep*>> selection;
    // One inner vector per pick path, in list order, holding that path's reps.
    for (int index = 0; index < paths.Size(); ++index) {
      std::vector<KRORep*> reps;
      for (const auto& rep : paths[index].GetReps()) reps.push_back(rep.Get());
      selection.push_back(reps);
    }
    selections.push_back(selection);
    return true;
  }
};

// Mouse and keyboard as the window system hands them to a window.
class DeviceDriver {
 public:
  DeviceDriver(KROGraphicWindow& window, KROVizViewer& vizViewer)
      : _Window(window), _VizViewer(vizViewer) {}

  // Every mouse event uses the viewer's mouse device, which is what makes the manipulator record
  // fromMouse as true.
  void Press(int button, int x, int y) { Publish(new KROPressEvent(Mouse(), button, x, y)); }
  void Release(int button, int x, int y) { Publish(new KROReleaseEvent(Mouse(), button, x, y)); }
  // Press then release at the same point, with no motion in between.
  void Click(int button, int x, int y) {
    Press(button, x, y);
    Release(button, x, y);
  }
  void Move(float x, float y) { Publish(new KROMotionEvent(Mouse(), x, y)); }
  void PressKey(int code) {
    // Key events carry the key code in the button slot and a position of (0, 0).
    Publish(new KROPressEvent(_VizViewer.GetKeyboardDevice(), code, 0, 0));
  }
  void ReleaseKey(int code) {
    Publish(new KROReleaseEvent(_VizViewer.GetKeyboardDevice(), code, 0, 0));
  }

 private:
  KRODevice* Mouse() { return _VizViewer.GetMouseDevice(); }
  void Publish(KRONotification* event) {
    // The driver drops its own reference right after publishing. Anything the window keeps must
    // have taken its own reference.
    _Window.PublishDeviceAction(event);
    event->Release();
  }

  KROGraphicWindow& _Window;
  KROVizViewer& _VizViewer;
};
