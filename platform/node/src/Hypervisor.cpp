/*
 * Owns an I/O thread and a router that runs on that thread's executor, and lists the router for
 * in-process connections under at most one url at a time. Nodes, the node provider, ticket checks
 * and client management are handed straight to the router. Close takes the url out of the
 * registry, stops new connections and drops clients, but the router keeps its nodes.
 */
#include "Vorn/Hypervisor.h"

#include <utility>

#include "HypervisorRouter.h"
#include "InProcessRegistry.h"
#include "IoThread.h"
#include "LoginClient.h"
#include "NodeServerCore.h"

namespace Vorn {

Hypervisor::Hypervisor()
    : io_(std::make_unique<IoThread>()),
      router_(std::make_shared<HypervisorRouter>(io_->GetExecutor())) {}

Hypervisor::~Hypervisor() {
  Close();
}

HRESULT Hypervisor::ListenInProcess(const std::string& url) {
  std::lock_guard lock(mutex_);
  // A non-empty url_ means a listen is active, so a second ListenInProcess without Close in
  // between is refused.
  if (!url_.empty()) return E_INVALID_STATE;
  if (url.empty() || !InProcessRegistry::Register(url, router_)) return E_INVALIDARG;
  url_ = url;
  router_->SetAccepting(true);
  return S_OK;
}

void Hypervisor::Close() {
  std::string url;
  {
    std::lock_guard lock(mutex_);
    // Swapping the url out under the lock means only one concurrent Close finds it to unregister,
    // and Unregister then runs without the lock.
    url.swap(url_);
  }
  if (!url.empty()) InProcessRegistry::Unregister(url);
  router_->SetAccepting(false);
  router_->DropClients("the hypervisor closed");
}

void Hypervisor::AddNode(NodeServer& node) {
  // GetLink gives the router that serves the node and the node's id there. A node already served
  // here stays as it is; otherwise it leaves its previous router first.
  const auto previous = node.core_->GetLink().first;
  if (previous == router_) return;
  if (previous) previous->RemoveNode(*node.core_);
  router_->AddNode(node.core_);
}

void Hypervisor::RemoveNode(NodeServer& node) {
  router_->RemoveNode(*node.core_);
}

void Hypervisor::SetNodeProvider(NodeProvider provider) {
  router_->SetNodeProvider(std::move(provider));
}

size_t Hypervisor::CountClients(const NodeServer& node) const {
  const auto [host, nodeId] = node.core_->GetLink();
  // A node that another router serves, or that no router serves, counts zero clients here.
  return host == router_ ? router_->CountClients(nodeId) : 0;
}

void Hypervisor::DropClientConnections() {
  router_->DropClients("the hypervisor dropped the connection");
}

void Hypervisor::InjectRawToClients(std::vector<unsigned char> bytes) {
  router_->InjectRaw(bytes);
}

void Hypervisor::RequireGrants(const std::string& loginURL, const std::string& service) {
  router_->RequireGrants([loginURL, service](const std::string& ticket) {
    return LoginClient::ValidateServiceTicket(loginURL, ticket, service);
  });
}

}  // namespace Vorn
