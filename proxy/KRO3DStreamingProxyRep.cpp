/*
 * Makes proxy reps for remote objects, each named by a session id and an id, and keeps every rep
 * that CreateRep returns in the process-wide registry until that rep is destroyed.
 */
#include "KRO3DStreamingProxyRep.h"

#include "proxy/ProxyRepRegistry.h"

KRO_IMPLEMENT_CLASS(KRO3DStreamingProxyRep, KRO3DFinalBagRep)

KRO3DStreamingProxyRep* KRO3DStreamingProxyRep::CreateRep(const KROUnicodeString& sessionId,
                                                          const KROUnicodeString& id) {
  // Empty ids, or a pair that is already registered, give null; in the duplicate case the new rep
  // is released rather than returned.
  if (sessionId.IsEmpty() || id.IsEmpty()) return nullptr;
  auto* rep = new KRO3DStreamingProxyRep(sessionId, id);
  if (ProxyRepRegistry::Instance().Register(*rep)) return rep;
  rep->Release();
  return nullptr;
}

KRO3DStreamingProxyRep::KRO3DStreamingProxyRep(const KROUnicodeString& sessionId,
                                               const KROUnicodeString& id)
    : _SessionID(sessionId), _ID(id) {}

KRO3DStreamingProxyRep::~KRO3DStreamingProxyRep() {
  // The registry finds the entry by address, so ids changed by assignment still remove it.
  ProxyRepRegistry::Instance().Unregister(*this);
}

KRO3DStreamingProxyRep& KRO3DStreamingProxyRep::operator=(const KRO3DStreamingProxyRep& other) {
  KRO3DFinalBagRep::operator=(other);
  if (this != &other) _SubElementIDs = other._SubElementIDs;
  _SessionID = other._SessionID;
  _ID = other._ID;
  return *this;
}

void KRO3DStreamingProxyRep::SetSubElementIDs(const std::vector<KROUnicodeString>& ids) {
  if (&ids != &_SubElementIDs) _SubElementIDs = ids;
}
