#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KROResult.h"
#include "Vorn/NodeProvider.h"
#include "Vorn/NodeServer.h"

namespace Vorn {

class HypervisorRouter;
class IoThread;

// Routes between client nodes and the rendering nodes it serves: answers selects by server name
// and identifier, passes calls to their node and answers back to the caller, and sends each
// publication to the node's subscribers. Its nodes are node servers of this process (AddNode)
// and of other processes that joined it over the network (NodeServer::JoinHypervisor). A node
// removed or a client gone is forgotten everywhere. Clients reach it in this process
// (ListenInProcess) or over the network through a ServiceListener that serves it. A node provider
// serves nodes on demand, when a selection names one that is not served.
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

  // From now on a selection that finds no node asks provider, then looks again; a provision that
  // fails answers the selection with its status ("NoMatchingNode" when empty) and message. The
  // provider runs on the thread of the selection (the I/O thread of the connection, or the grant
  // thread where grants are required) and holds up every message behind it there: it should only
  // create and add a node server, not wait. Provisions run one at a time, and a selection waiting
  // for another's looks again first, so that concurrent selections of one identifier get one node.
  // An empty provider stops asking. Returns once no provision is under way, so that the provider
  // replaced, and what it captured, may go.
  void SetNodeProvider(NodeProvider provider);
  // The open client connections that selected node (a SelectAnswer that found it), and have not
  // closed since; 0 for a node served elsewhere. Several client nodes of one context share their
  // connection, which counts once.
  size_t CountClients(const NodeServer& node) const;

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
