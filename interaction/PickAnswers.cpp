#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "VOZ/Parameters.h"
#include "camera/RemoteObjectTypes.h"
#include "viewer/LockedView.h"

namespace {
// Type key of the plain records of "extraPickingInfo".
constexpr const char* kPlainRecordType = "Parameters";
}  // namespace

// A pick that hit nothing: the highlight is cleared when the service does not manage it and the
// user did not ask to add to the selection; otherwise the view is up to date as it stands.
void KRO3DStreamingViewer::OnPickedNothing(unsigned int viewIndex, bool addModifier) {
  if (!_AutoHighlight && !addModifier) {
    EmptyHighlight(viewIndex);
    return;
  }
  LockedView view(_Views, viewIndex);
  if (view) view->displayedCallId = view->submittedCallId;
}

// Pick events wait for the next draw, which dispatches them: ask for one, since a pick that
// changes nothing on screen brings no frame.
void KRO3DStreamingViewer::QueuePickEvent(
    unsigned int viewIndex,
    const std::function<KROStreamingPickEvent*(const KROUnicodeString& sessionId)>& makeEvent) {
  {
    LockedView view(_Views, viewIndex);
    if (!view) return;
    auto event = KROPtr<KROStreamingPickEvent>::Adopt(makeEvent(view->sessionId));
    if (event->GetPickedObjects().empty()) return;
    view->pickEventQueue.push_back(std::move(event));
  }
  RequestDraw();
}

void KRO3DStreamingViewer::_OnPick(unsigned int viewIndex, const VOZ::Parameters& answer,
                                   bool addModifier) {
  Vis::RepPath* read = nullptr;
  if (FAILED(answer.ReadObject("repIds", RemoteObjectType::kRepPath, read))) return;
  const std::unique_ptr<Vis::RepPath> path(read);
  if (path->IsEmpty()) {
    OnPickedNothing(viewIndex, addModifier);
    return;
  }

  std::vector<double> coordinates;
  answer.ReadDoubleArray("interesectionPoint", coordinates);
  coordinates.resize(3, 0.0);
  const KROMathPoint point{coordinates[0], coordinates[1], coordinates[2]};

  KROStreamingPickEvent::ExtraInfo extra;
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  answer.ReadParametersArray("extraPickingInfo", kPlainRecordType, records);
  for (const auto& record : records) {
    std::string key, value;
    record->ReadString("key", key);
    record->ReadString("value", value);
    extra.emplace(key, value);
  }

  QueuePickEvent(viewIndex, [&](const KROUnicodeString& sessionId) {
    return new KROStreamingPickEvent(sessionId, viewIndex, *path, point, extra, addModifier);
  });
}

void KRO3DStreamingViewer::_OnPickTrap(unsigned int viewIndex, const VOZ::Parameters& answer,
                                       bool addModifier) {
  if (!_CallbackManager) return;
  std::vector<std::unique_ptr<Vis::RepPath>> paths;
  if (FAILED(answer.ReadObjectArray("repIds", RemoteObjectType::kRepPath, paths))) return;
  if (paths.empty()) {
    OnPickedNothing(viewIndex, addModifier);
    return;
  }
  QueuePickEvent(viewIndex, [&](const KROUnicodeString& sessionId) {
    return new KROStreamingPickEvent(sessionId, viewIndex, paths, addModifier);
  });
}

// The point under the view's centre gives the focus distance along the sight direction saved
// when the click was sent; presentation applies it if it lies in front of the eye.
void KRO3DStreamingViewer::_OnMiddlePick(unsigned int viewIndex, const VOZ::Parameters& answer) {
  std::vector<double> point;
  if (FAILED(answer.ReadDoubleArray("interesectionPoint", point)) || point.size() != 3) return;
  if (point[0] == 0.0 && point[1] == 0.0 && point[2] == 0.0) return;
  KROMathPoint origin;
  KROMathDirectionf sight;
  {
    std::lock_guard lock(_MiddlePickMutex);
    origin = _MiddlePickOrigin;
    sight = _MiddlePickSight;
  }
  const auto dx = static_cast<float>(point[0] - origin.x);
  const auto dy = static_cast<float>(point[1] - origin.y);
  const auto dz = static_cast<float>(point[2] - origin.z);
  {
    LockedView view(_Views, viewIndex);
    if (!view || !view->viewpoint) return;
    view->pendingFocusDistance.store(((dx * sight.x) + (dy * sight.y)) + (dz * sight.z));
  }
  Draw();
}
