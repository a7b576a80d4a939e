#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "InProcessRegistry.h"
#include "MessageChannel.h"
#include "NodeHost.h"
#include "NodeServerCore.h"
#include "SerialWorker.h"
#include "Transport.h"
#include "VOZ/Parameters.h"
#include "Vorn/Message.h"
#include "Vorn/NodeProvider.h"

namespace Vorn {

// The hypervisor's routing: its connections, the nodes it serves, who subscribed to what, and the
// calls waiting for their node's answer. A connection is a client's, and also the way to the node
// servers of another process that registered on it. All of it behind one lock, under which nothing
// is called but the bookkeeping of node servers; messages are sent after the lock is released, and
// the node provider is asked without it, since it adds nodes.
class HypervisorRouter final : public InProcessListener,
                               public NodeHost,
                               public std::enable_shared_from_this<HypervisorRouter> {
 public:
  explicit HypervisorRouter(boost::asio::any_io_executor executor);

  boost::asio::any_io_executor GetExecutor() override;
  // A connection accepted while the hypervisor is closed is closed at once.
  void Accept(std::shared_ptr<Transport> transport) override;
  // Whether new connections are taken; a closed hypervisor keeps its nodes.
  void SetAccepting(bool accepting);
  bool IsAccepting() const;

  void AddNode(const std::shared_ptr<NodeServerCore>& node);
  void RemoveNode(const NodeServerCore& node) override;
  void Publish(uint64_t nodeId, const std::string& topic, const VOZ::Parameters& record,
               std::shared_ptr<void> sentToken, Delivery delivery) override;
  size_t CountSubscribers(uint64_t nodeId, const std::string& topic) const override;

  void SetNodeProvider(NodeProvider provider);
  // The connections still open that selected nodeId.
  size_t CountClients(uint64_t nodeId) const;

  using TicketValidator = std::function<bool(const std::string& serviceTicket)>;
  // Clients select, call, subscribe and register nodes only once they presented a ticket that
  // validator accepts. Validation may take a network round trip, so it runs on a thread of its
  // own, and so do selections and registrations, which must come after the ticket they follow.
  void RequireGrants(TicketValidator validator);

  void DropClients(const std::string& reason);
  void InjectRaw(const std::vector<unsigned char>& bytes);

 private:
  // By client, then the client's subscription id.
  using SubscriptionKey = std::pair<uint64_t, uint64_t>;
  struct Subscription {
    uint64_t nodeId;
    std::string topic;
  };
  struct RoutedCall {
    uint64_t clientId;
    uint64_t callId;
    uint64_t nodeId;
  };
  // A node of this process, or one that a connection registered for its process.
  struct ServedNode {
    std::string serverName;
    std::string identifier;
    std::shared_ptr<NodeServerCore> local;
    uint64_t connectionId = 0;
  };

  void OnClientMessage(uint64_t clientId, Message message);
  void OnClientClosed(uint64_t clientId);
  void Grant(uint64_t clientId, const std::string& ticket);
  void Select(uint64_t clientId, const Message& request);
  // The node that request names, if served, counted as selected by clientId.
  std::optional<uint64_t> FindSelected(uint64_t clientId, const Message& request);
  // Asks the node provider for the node that request names, unless a provision made it meanwhile;
  // provision tells why there is none.
  std::optional<uint64_t> Provide(uint64_t clientId, const Message& request,
                                  NodeProvision& provision);
  void Register(uint64_t clientId, const Message& request);
  void RouteCall(uint64_t clientId, Message request);
  void Subscribe(uint64_t clientId, const Message& request);
  void Unsubscribe(uint64_t clientId, uint64_t subscriptionId);
  void Answer(uint64_t routedCallId, bool succeeded, const VOZ::Parameters& record);
  // An answer or publication of a node that clientId registered; anything else closes it.
  void FromRegisteredNode(uint64_t clientId, const Message& message);
  // Runs task now, or after the validations queued before it when grants are required.
  void InGrantOrder(std::function<void()> task);
  // Whether clientId may use the hypervisor: grants are not required, or it presented one.
  bool IsGranted(uint64_t clientId) const;
  // Forgets the nodes that match and tells the callers still waiting for them.
  void RemoveNodes(const std::function<bool(const ServedNode&)>& removed, const std::string& why);
  void SendTo(uint64_t clientId, const Message& message);
  void CloseClient(uint64_t clientId, const std::string& reason);
  std::shared_ptr<MessageChannel> FindClient(uint64_t clientId) const;

  const boost::asio::any_io_executor executor_;
  std::atomic<bool> accepting_{true};
  mutable std::mutex mutex_;
  uint64_t nextClientId_ = 1;
  uint64_t nextNodeId_ = 1;
  uint64_t nextRoutedCallId_ = 1;
  std::map<uint64_t, std::shared_ptr<MessageChannel>> clients_;
  std::map<uint64_t, ServedNode> nodes_;
  std::map<SubscriptionKey, Subscription> subscriptions_;
  std::map<uint64_t, RoutedCall> calls_;
  // By node, the clients that selected it.
  std::map<uint64_t, std::set<uint64_t>> selectors_;
  NodeProvider provider_;
  TicketValidator validator_;
  std::set<uint64_t> grantedClients_;
  // Validations, and what must wait for them; started with the first RequireGrants.
  std::unique_ptr<SerialWorker> grantChecks_;
  // Held around a provision and the look-up before it, never with mutex_: selections of one
  // identifier made at once on several threads find the node that the first one had provided.
  std::mutex provisionMutex_;
};

}  // namespace Vorn
