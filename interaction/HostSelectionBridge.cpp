/*
 * Turns pick events from the service into host selection. A remote path of IDs is matched to
 * registered proxy reps, joined to the viewpoint's root through their bag ancestors, and loaded
 * into a host pick path. A point pick is replayed through the manipulator found along that path as
 * one complete manipulation with a made-up device event. An area pick becomes a multi-selection
 * sent through the indicator. A pick reaches the host only if its path could be built.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "KRO3DBagRep.h"
#include "KRO3DViewpoint.h"
#include "KROCleaner.h"
#include "KRODeviceEvent.h"
#include "KROIndicator.h"
#include "KROMultiSel.h"
#include "KRONavigation3DViewer.h"
#include "KROPickPath.h"
#include "KROViewerEvent.h"
#include "Vis/UID.h"
#include "KROStreamingPickEvent.h"
#include "KRO3DStreamingProxyRep.h"
#include "proxy/ProxyRepRegistry.h"

namespace {

// The modifier state with which the host's manipulators add a pick to the selection instead of
// replacing it.
constexpr int kKeepPreviousModifier = 4;

// The groups between `rep` and the viewpoint's root, nearest the rep first; false when `rep`
// does not lead to the root through 3D bags. Under several parents, the one that is a direct
// child of the root is the way up.
bool FindAncestors(KRORep* rep, const KRO3DBagRep& root, std::vector<KRORep*>& ancestors) {
  // Climbs from `rep` toward the root. Each single-parent step records that parent if it is a 3D
  // bag: rep, then bag B, then root gives ancestors {B}.
  for (KRORep* current = rep; current != &root;) {
    const std::vector<KRORep*>& parents = current->GetParents();
    // A rep with no parent cannot reach the root, so the path cannot be built.
    if (current->GetNbParents() < 1 || parents.empty()) return false;
    if (parents.size() == 1) {
      KRORep* parent = parents.front();
      if (parent == &root) return true;
      if (!parent->IsA3DRep() || !parent->IsAKindOf(KRO3DBagRep::ClassName())) return false;
      ancestors.push_back(parent);
      current = parent;
      continue;
    }
    // With several parents, the walk ends at the first parent that is the root itself (nothing
    // recorded) or a direct child of the root (recorded). Any other parent set fails.
    const auto& topLevel = root.GetChildren();
    for (KRORep* parent : parents) {
      if (parent == &root) return true;
      const bool underRoot =
          std::any_of(topLevel.rbegin(), topLevel.rend(),
                      [parent](const auto& child) { return child.Get() == parent; });
      if (underRoot) {
        ancestors.push_back(parent);
        return true;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

bool ProxyRepRegistry::BuildPickPath(const KROUnicodeString& sessionId, const Vis::RepPath& repPath,
                                     KRO3DViewpoint& viewpoint, KROPickPath& pickPath,
                                     KROManipulator** manipulator) {
  KRO3DBagRep* root = viewpoint.GetRootRep();
  if (!root) return false;

  // The path's reps that the host registered, from the first one found to the first gap after.
  std::vector<KRORep*> collected;
  // Leading unknown IDs are skipped and the first gap after a hit stops the scan. Example: IDs a,
  // b, c, d with b and d registered give {b}, because c is a gap.
  for (const KROUnicodeString& id : repPath.repIDs) {
    KRO3DStreamingProxyRep* rep = Find(sessionId, id);
    if (rep) {
      collected.push_back(rep);
    } else if (!collected.empty()) {
      break;
    }
  }
  if (collected.empty()) return false;
  // The result root rep, when registered, closes the path after the collected reps.
  if (KRO3DStreamingProxyRep* resultRoot =
          Find(sessionId, KROUnicodeString(Vis::UID::resultRootRepID.ToString()))) {
    collected.push_back(resultRoot);
  }

  std::vector<KRORep*> ancestors;
  // Only the first collected rep is walked up. The later ones are taken to sit below it.
  if (!FindAncestors(collected.front(), *root, ancestors)) return false;

  if (manipulator) *manipulator = nullptr;
  // Each rep gets its own level in the path. When several reps carry a manipulator, the deepest
  // one wins.
  const auto append = [&](KRORep* rep) {
    if (manipulator && rep->GetManipulator()) *manipulator = rep->GetManipulator();
    pickPath.Push();
    pickPath.Load(rep);
  };
  // Ancestors were gathered nearest-first, so they are reversed to read from the root down.
  std::for_each(ancestors.rbegin(), ancestors.rend(), append);
  std::for_each(collected.begin(), collected.end(), append);
  // Sub-element indices go into the last level without a new Push.
  for (const std::int32_t index : repPath.subElementIndices) pickPath.Load(static_cast<int>(index));
  // A caller asking for a manipulator succeeds only if one was found. Otherwise any built path
  // counts.
  return !manipulator || *manipulator;
}

bool ProxyRepRegistry::SendPickToHost(const KROUnicodeString& sessionId,
                                      KRONavigation3DViewer& viewer, KRO3DViewpoint& viewpoint,
                                      const KROStreamingPickEvent& event, KROIndicator* indicator) {
  KROVizViewer* vizViewer = viewer.GetVizViewer();
  if (!vizViewer) return false;

  if (event.IsRayPick()) {
    // A point pick must carry exactly one object.
    if (event.GetPickedObjects().size() != 1) return false;
    KROPickPath path(&viewpoint);
    KROManipulator* manipulator = nullptr;
    if (!BuildPickPath(sessionId, event.GetPickedObjects().front(), viewpoint, path,
                       &manipulator)) {
      return false;
    }
    path.SetIntersection(event.GetIntersectedPoint());
    const auto deviceEvent = KROPtr<KRODeviceEvent>::Adopt(new KRODeviceEvent);
    // Keeping the previous pick is passed to the manipulator as the host's add-to-selection
    // modifier.
    deviceEvent->SetModifierState(event.KeepPreviousPick() ? kKeepPreviousModifier : 0);
    const auto viewerEvent =
        KROPtr<KROViewerEvent>::Adopt(new KROViewerEvent(deviceEvent.Get(), path));
    viewerEvent->SetVizViewer(vizViewer);
    viewerEvent->SetDevice(vizViewer->GetMouseDevice());
    // The manipulator may drop the rep, and with it its own last reference, as it goes.
    const KROPtr<KROManipulator> held(manipulator);
    // The five calls in order replay a whole press-to-release manipulation on the picked rep.
    held->Preactivate(viewerEvent.Get(), nullptr);
    held->Activate(viewerEvent.Get(), nullptr);
    held->BeginManipulate(viewerEvent.Get(), nullptr);
    held->Manipulate(viewerEvent.Get(), nullptr);
    held->EndManipulate(viewerEvent.Get(), nullptr);
    // The device event is detached from the viewer event before both references are released.
    viewerEvent->SetDeviceEvent(nullptr);
    return true;
  }

  // Without an indicator, an area pick counts as handled and sends nothing.
  if (!indicator) return true;
  auto* selection = new KROMultiSelEvent;
  for (const Vis::RepPath& picked : event.GetPickedObjects()) {
    auto path = std::make_unique<KROPickPath>(&viewpoint);
    if (BuildPickPath(sessionId, picked, viewpoint, *path)) {
      // Paths that fail to build are dropped. Each kept path is owned by the selection from here
      // on.
      selection->GetContainedObject() += path.release();
    }
  }
  indicator->Send(new KROMultiSel(selection));
  // The selection is deleted only when the transaction ends, after the indicator has sent it.
  KROCleaner::DeleteOnTransactionEnd(selection);
  return true;
}
