#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "KROResult.h"
#include "VOZ/Parameters.h"
#include "Vorn/CallRequest.h"
#include "Vorn/Message.h"

namespace Vorn {

class NodeServerCore;
class RemoteNodeLink;

// A rendering node as a hypervisor serves it: answers remote calls by function and version and
// publishes records to the subscribers of its topics. Handlers run on the node's own thread, one at
// a time, in arrival order; each answers through the request's responder, then or later. A
// hypervisor of this process serves it after Hypervisor::AddNode; one of another process after
// JoinHypervisor.
class NodeServer {
 public:
  using Handler = std::function<void(const CallRequest& request)>;

  NodeServer(std::string serverName, std::string identifier);
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;
  // Leaves its hypervisor, then waits for a running handler; queued calls are dropped.
  ~NodeServer();

  // Connects to the hypervisor at url ("wss://…/hypervisor", or "ws://…" to this machine) and
  // registers there, leaving the hypervisor that served it before. caFile names certificate
  // authorities trusted besides the system's, $VORN_CA_FILE when empty. Once the connection is
  // lost, the node is no longer served (join again). Results as a context's connection, and
  // E_ACCESSDENIED from a hypervisor that requires grants.
  HRESULT JoinHypervisor(const std::string& url, const std::string& caFile = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Replaces any handler of the same function and version.
  void RegisterFunction(const std::string& function, int version, Handler handler);
  // Handles the calls that no registered function takes. Without it they are answered with an
  // error record whose status is "UnknownFunction".
  void SetFallbackHandler(Handler handler);

  // Sends record to every current subscriber of topic on this node. onSent, if given, runs exactly
  // once when every subscriber's connection has taken the record off its queue: written it to the
  // socket, handed it to the in-process peer, or dropped it because the connection closed. For a
  // node that joined another process's hypervisor, once its link to that hypervisor has. It runs
  // on the thread of the last connection to let go: the I/O thread of a network connection, or
  // this one, before Publish returns, for in-process peers, no subscriber or no hypervisor; so
  // Publish must not be called under a lock that onSent takes. onSent may publish again: a
  // publisher keeps one record on its way at a time and replaces one that waits by a newer one.
  // Nothing of the record is copied for it. With Delivery::LatestWins, a network connection takes
  // the record off its queue as it gets it (see Delivery), and a node that joined another
  // process's hypervisor delivers every record.
  void Publish(const std::string& topic, const VOZ::Parameters& record,
               std::function<void()> onSent = {}, Delivery delivery = Delivery::Every);
  // The subscribers known in this process: 0 for a node that joined another process's hypervisor,
  // which alone knows them (publications go there and it passes them on).
  size_t GetSubscriberCount(const std::string& topic) const;

  const std::string& GetServerName() const;
  const std::string& GetIdentifier() const;

 private:
  friend class Hypervisor;

  void LeaveRemoteHypervisor();

  const std::shared_ptr<NodeServerCore> core_;
  std::shared_ptr<RemoteNodeLink> remote_;
};

}  // namespace Vorn
