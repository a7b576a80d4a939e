#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include "KROMutex.h"
#include "KROUnicodeString.h"
#include "VisRepPath.h"

class KRO3DStreamingProxyRep;
class KRO3DViewpoint;
class KROIndicator;
class KROManipulator;
class KRONavigation3DViewer;
class KROPickPath;
class KROStreamingPickEvent;

// The process-wide map from (session id, remote id) to the proxy rep the host made for that
// remote object, shared by every viewer; each operation holds its lock. It holds no reference:
// a proxy rep leaves the map when it is destroyed. Keys are compared byte for byte.
//
// It also carries the bridge that turns the service's picks into host selections, which needs
// its lookups (defined with the interaction code).
class ProxyRepRegistry {
 public:
  static ProxyRepRegistry& Instance();

  // False when the rep's pair already has a rep.
  bool Register(KRO3DStreamingProxyRep& rep);
  // Removes the rep under the ids it was registered with, whatever its ids are now; false when
  // it was not registered.
  bool Unregister(KRO3DStreamingProxyRep& rep);
  KRO3DStreamingProxyRep* Find(const KROUnicodeString& sessionId, const KROUnicodeString& id);

  // Hands a pick of the view of session `sessionId` to the host: a point pick becomes a whole
  // manipulation of the picked rep's manipulator, an area pick a multi-selection sent from
  // `indicator`. False when nothing could be handed over.
  bool SendPickToHost(const KROUnicodeString& sessionId, KRONavigation3DViewer& viewer,
                      KRO3DViewpoint& viewpoint, const KROStreamingPickEvent& event,
                      KROIndicator* indicator);
  // Fills `pickPath` with the proxy reps of `repPath` below the ancestors that lead to the
  // viewpoint's root, then its sub-element indices. With `manipulator`, also finds the
  // manipulator of the deepest rep that has one, and fails without one.
  bool BuildPickPath(const KROUnicodeString& sessionId, const Vis::RepPath& repPath,
                     KRO3DViewpoint& viewpoint, KROPickPath& pickPath,
                     KROManipulator** manipulator = nullptr);

 private:
  using Key = std::pair<std::string, std::string>;
  using RepTable = std::unordered_map<std::string, KRO3DStreamingProxyRep*>;

  KROMutex _Mutex{0, 1, 0};
  std::unordered_map<std::string, RepTable> _Sessions;
  // Where each registered rep is, so that new ids given to a rep cannot strand its entry.
  std::unordered_map<const KRO3DStreamingProxyRep*, Key> _Registered;
};
