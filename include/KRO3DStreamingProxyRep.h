#pragma once

#include <vector>

#include "KRO3DFinalBagRep.h"
#include "KROUnicodeString.h"

// An empty rep of the host's scene graph that stands for one object of a streamed view, so
// that the host can select remote objects the way it selects its own. It is registered under
// the view's session id and the object's remote id from creation to destruction.
class KRO3DStreamingProxyRep : public KRO3DFinalBagRep {
  KRO_DECLARE_CLASS(KRO3DStreamingProxyRep)
 public:
  // A registered proxy rep holding one reference for the caller; null when either id is empty
  // or the pair already has its proxy rep.
  static KRO3DStreamingProxyRep* CreateRep(const KROUnicodeString& sessionId,
                                           const KROUnicodeString& id);

  // Copies and assignment carry the ids but never the registration.
  KRO3DStreamingProxyRep(const KRO3DStreamingProxyRep& other) = default;
  KRO3DStreamingProxyRep& operator=(const KRO3DStreamingProxyRep& other);

  const KROUnicodeString& GetID() const { return _ID; }
  const KROUnicodeString& GetSessionID() const { return _SessionID; }
  // The host's own ids of the object's sub-elements; the viewer never reads them.
  const std::vector<KROUnicodeString>& GetSubElementIDs() const { return _SubElementIDs; }
  void SetSubElementIDs(const std::vector<KROUnicodeString>& ids);

 protected:
  // Leaves the registry.
  ~KRO3DStreamingProxyRep() override;

 private:
  KRO3DStreamingProxyRep(const KROUnicodeString& sessionId, const KROUnicodeString& id);

  std::vector<KROUnicodeString> _SubElementIDs;
  KROUnicodeString _SessionID;
  KROUnicodeString _ID;
};
