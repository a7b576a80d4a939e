/*
 * Keeps two maps in step under one mutex. One goes from session id to a table of id to rep; the
 * other goes from rep to the pair it was registered under, which Unregister uses instead of the
 * rep's current ids.
 */
#include "proxy/ProxyRepRegistry.h"

#include "KRO3DStreamingProxyRep.h"

namespace {
// Lives from the library's load to its unload.
ProxyRepRegistry s_Registry;
}  // namespace

ProxyRepRegistry& ProxyRepRegistry::Instance() {
  return s_Registry;
}

bool ProxyRepRegistry::Register(KRO3DStreamingProxyRep& rep) {
  KROMutexLock lock(_Mutex);
  Key key{rep.GetSessionID().CastToCharPtr(), rep.GetID().CastToCharPtr()};
  // emplace leaves the table unchanged when the pair already exists, so a duplicate touches
  // neither map.
  if (!_Sessions[key.first].emplace(key.second, &rep).second) return false;
  _Registered.emplace(&rep, std::move(key));
  return true;
}

bool ProxyRepRegistry::Unregister(KRO3DStreamingProxyRep& rep) {
  KROMutexLock lock(_Mutex);
  const auto registered = _Registered.find(&rep);
  if (registered == _Registered.end()) return false;
  const auto& [sessionId, id] = registered->second;
  const auto session = _Sessions.find(sessionId);
  session->second.erase(id);
  // A session whose last rep leaves is dropped, so Find only ever sees sessions that have reps.
  if (session->second.empty()) _Sessions.erase(session);
  _Registered.erase(registered);
  return true;
}

KRO3DStreamingProxyRep* ProxyRepRegistry::Find(const KROUnicodeString& sessionId,
                                               const KROUnicodeString& id) {
  KROMutexLock lock(_Mutex);
  const auto session = _Sessions.find(sessionId.CastToCharPtr());
  if (session == _Sessions.end()) return nullptr;
  const auto rep = session->second.find(id.CastToCharPtr());
  return rep == session->second.end() ? nullptr : rep->second;
}
