#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "IoThread.h"
#include "KROResult.h"
#include "MessageChannel.h"
#include "NodeHost.h"
#include "NodeServerCore.h"

namespace Vorn {

// A node server's way to the hypervisor of another process: a connection of its own, on which it
// registers the node, serves the calls routed to it and sends its publications. When the
// connection ends, the node is no longer served; the hypervisor forgets it likewise.
class RemoteNodeLink final : public NodeHost, public std::enable_shared_from_this<RemoteNodeLink> {
 public:
  // Connects to url as a context would (caFile trusted besides the system's store), registers
  // node, and on success serves it. Waits no longer than timeout. Results as a context's
  // connection, E_ACCESSDENIED when the hypervisor wants a grant, E_ABORT past timeout.
  static HRESULT Join(const std::string& url, const std::string& caFile,
                      std::chrono::milliseconds timeout,
                      const std::shared_ptr<NodeServerCore>& node,
                      std::shared_ptr<RemoteNodeLink>& link);

  // The token goes with the NodePublish: sent once the hypervisor's connection has it. The way of
  // delivery does not travel: the hypervisor delivers every record of a joined node.
  void Publish(uint64_t nodeId, const std::string& topic, const VOZ::Parameters& record,
               std::shared_ptr<void> sentToken, Delivery delivery) override;
  // The subscriptions are known to the hypervisor only: 0.
  size_t CountSubscribers(uint64_t nodeId, const std::string& topic) const override;
  // Ends the connection.
  void RemoveNode(const NodeServerCore& node) override;
  // Ends the connection and stops the I/O thread: nothing of the link runs afterwards. Before the
  // last reference goes, from another thread than the link's.
  void Leave();

 private:
  explicit RemoteNodeLink(const std::shared_ptr<NodeServerCore>& node);
  void End();
  void OnMessage(Message message);
  void OnClosed(const std::string& reason);

  // First, so that it goes last: the connection's operations hold on to it until then.
  IoThread io_;
  const std::weak_ptr<NodeServerCore> node_;
  std::shared_ptr<MessageChannel> channel_;
  std::mutex mutex_;
  // The hypervisor's answer to the registration: the answer, or nothing when the link closed.
  std::optional<std::promise<std::optional<Message>>> registered_;
};

}  // namespace Vorn
