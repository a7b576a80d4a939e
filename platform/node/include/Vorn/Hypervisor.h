#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KROResult.h"
#include "Vorn/NodeServer.h"

namespace Vorn {

class HypervisorRouter;
class IoThread;

// Routes between client nodes and the rendering nodes it serves: answers selects by server name
// and identifier, passes calls to their node and answers back to the caller, and sends each
// publication to the node's subscribers. Its nodes are node servers of this process (AddNode)
// and of other processes that joined it over the network (NodeServer::JoinHypervisor). A node
// removed or a client gone is forgotten everywhere. Clients reach it in this process
// (ListenInProcess) or over the network through a ServiceListener that serves it.
class Hypervisor {
 public:
  Hypervisor();
  Hypervisor(const Hypervisor&) = delete;
  Hypervisor& operator=(const Hypervisor&) = delete;
  ~Hypervisor();

  // Makes the hypervisor reachable by contexts of this process whose URL is url, and takes
  // connections again after Close. E_INVALIDARG when url is empty or taken, E_INVALID_STATE when
  // the hypervisor listens already.
  HRESULT ListenInProcess(const std::string& url);
  // Stops taking connections, in-process and through service listeners, and ends every
  // connection: the nodes of other processes go, those of this process stay served.
  void Close();

  // A node is served by one hypervisor at a time: adding it here removes it from another.
  void AddNode(NodeServer& node);
  void RemoveNode(NodeServer& node);

  // From now on a client selects, calls, subscribes or registers a node only after presenting a
  // service ticket for `service` that the login service at `loginURL` validates (in this process
  // if it listens there, otherwise over HTTPS). Clients without one get "NotGranted".
  void RequireGrants(const std::string& loginURL, const std::string& service);

  // For tests: ends every client connection, as a network failure would.
  void DropClientConnections();
  // For tests: sends bytes as they are to every client, such as a malformed message.
  void InjectRawToClients(std::vector<unsigned char> bytes);

 private:
  friend class ServiceListener;

  // The I/O thread goes last: the router's connections post to it until they are closed.
  const std::unique_ptr<IoThread> io_;
  const std::shared_ptr<HypervisorRouter> router_;
  std::mutex mutex_;
  std::string url_;
};

}  // namespace Vorn
