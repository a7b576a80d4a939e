/*
 * Routes messages between client connections and the nodes the hypervisor serves. Each accepted
 * transport becomes a numbered channel, and OnClientMessage dispatches its messages by kind.
 * Select and Register give out node ids. A call goes either to a local NodeServerCore or, under an
 * id the router picks, to the connection that registered the node, and its answer returns through
 * calls_ to the caller's own id. Node publications go out to matching subscriptions. When a client
 * closes or a node is removed, every map entry tied to it is erased, and callers still waiting get
 * an error answer. With grants required, selections and registrations queue behind ticket
 * validations.
 */
#include "HypervisorRouter.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "Vorn/CallRequest.h"
#include "Vorn/ErrorRecord.h"

namespace Vorn {

namespace {

// The error answer's status and text travel in its record, with the answer kind that the request
// expects.
Message ErrorAnswer(MessageKind kind, uint64_t id, const std::string& status,
                    const std::string& errorMessage) {
  return {.kind = kind, .id = id, .record = MakeErrorRecord(status, errorMessage)};
}

constexpr char kNotGrantedMessage[] = "No valid service ticket was presented";

}  // namespace

HypervisorRouter::HypervisorRouter(boost::asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

boost::asio::any_io_executor HypervisorRouter::GetExecutor() {
  return executor_;
}

void HypervisorRouter::Accept(std::shared_ptr<Transport> transport) {
  auto channel = std::make_shared<MessageChannel>(std::move(transport));
  // A refused connection gets no id, so no map ever holds it.
  if (!accepting_) {
    channel->Close("the hypervisor is closed");
    return;
  }
  uint64_t clientId = 0;
  {
    std::lock_guard lock(mutex_);
    // Client ids start at 1 and are never given out twice, so a connectionId of 0 in ServedNode
    // can only mean a node of this process.
    clientId = nextClientId_++;
    // The channel is registered before Start, so a reply to its very first message finds it.
    clients_.emplace(clientId, channel);
  }
  // Held weakly, so the channel's handlers do not keep the router alive; once the router is gone,
  // messages and ends are ignored.
  const std::weak_ptr<HypervisorRouter> router = weak_from_this();
  channel->Start(
      [router, clientId](Message message) {
        if (const auto self = router.lock()) self->OnClientMessage(clientId, std::move(message));
      },
      [router, clientId](const std::string&) {
        if (const auto self = router.lock()) self->OnClientClosed(clientId);
      });
}

void HypervisorRouter::SetAccepting(bool accepting) {
  accepting_ = accepting;
}

bool HypervisorRouter::IsAccepting() const {
  return accepting_;
}

void HypervisorRouter::AddNode(const std::shared_ptr<NodeServerCore>& node) {
  std::lock_guard lock(mutex_);
  // A node already served keeps its id, so adding it again does nothing.
  const bool served = std::any_of(nodes_.begin(), nodes_.end(),
                                  [&](const auto& entry) { return entry.second.local == node; });
  if (served) return;
  const uint64_t nodeId = nextNodeId_++;
  nodes_.emplace(nodeId, ServedNode{node->GetServerName(), node->GetIdentifier(), node, 0});
  // Gives the node the link that GetLink later returns, which Hypervisor uses to tell which router
  // serves it and under which id.
  node->AttachTo(weak_from_this(), nodeId);
}

void HypervisorRouter::RemoveNode(const NodeServerCore& node) {
  // Matched by address, since the caller holds only a reference to the node.
  RemoveNodes([&](const ServedNode& served) { return served.local.get() == &node; },
              "left the hypervisor before answering");
}

void HypervisorRouter::RemoveNodes(const std::function<bool(const ServedNode&)>& removed,
                                   const std::string& why) {
  // Released after the lock: a local node's last reference may be among them.
  std::vector<ServedNode> gone;
  std::vector<RoutedCall> unanswered;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(nodes_, [&](const auto& entry) {
      if (!removed(entry.second)) return false;
      const uint64_t nodeId = entry.first;
      // Only a local node has an object to detach; a remote node's connection just stops being
      // routed to.
      if (entry.second.local) entry.second.local->DetachFrom(*this);
      std::erase_if(subscriptions_,
                    [&](const auto& subscription) { return subscription.second.nodeId == nodeId; });
      selectors_.erase(nodeId);
      // Calls waiting on the node are taken out and kept, so their callers can be answered once
      // the lock is released.
      std::erase_if(calls_, [&](const auto& call) {
        if (call.second.nodeId != nodeId) return false;
        unanswered.push_back(call.second);
        return true;
      });
      gone.push_back(entry.second);
      return true;
    });
  }
  // Example: client 5's call 42 routed to node 3 gets an Answer with id 42, status kNodeRemoved
  // and "The node 3 left the hypervisor before answering".
  for (const RoutedCall& call : unanswered) {
    SendTo(call.clientId, ErrorAnswer(MessageKind::Answer, call.callId, ErrorStatus::kNodeRemoved,
                                      "The node " + std::to_string(call.nodeId) + " " + why));
  }
}

// The copies of the token that each subscriber's message carries go as their connections send them;
// this one goes on return, so that without subscribers the publisher hears at once.
void HypervisorRouter::Publish(uint64_t nodeId, const std::string& topic,
                               const VOZ::Parameters& record, std::shared_ptr<void> sentToken,
                               Delivery delivery) {
  // Pairs of channel and subscription id are collected under the lock, and the sends happen after
  // it is released.
  std::vector<std::pair<std::shared_ptr<MessageChannel>, uint64_t>> subscribers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, subscription] : subscriptions_) {
      const auto client = clients_.find(key.first);
      // A subscription whose client has already left clients_ is skipped.
      if (subscription.nodeId == nodeId && subscription.topic == topic &&
          client != clients_.end()) {
        subscribers.emplace_back(client->second, key.second);
      }
    }
  }
  Message publication{.kind = MessageKind::Publish,
                      .record = record,
                      .sentToken = std::move(sentToken),
                      .delivery = delivery};
  for (const auto& [channel, subscriptionId] : subscribers) {
    // One message is reused for every subscriber; only the id changes, to that client's own
    // subscription id.
    publication.id = subscriptionId;
    channel->Send(publication);
  }
}

// Waits for a provision under way, so that the provider replaced (or its owner) may go once this
// returns.
void HypervisorRouter::SetNodeProvider(NodeProvider provider) {
  // The lock order is provisionMutex_ then mutex_, the same order that Provide uses.
  std::lock_guard provisioning(provisionMutex_);
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
}

size_t HypervisorRouter::CountClients(uint64_t nodeId) const {
  std::lock_guard lock(mutex_);
  const auto selected = selectors_.find(nodeId);
  return selected != selectors_.end() ? selected->second.size() : 0;
}

size_t HypervisorRouter::CountSubscribers(uint64_t nodeId, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(subscriptions_.begin(), subscriptions_.end(), [&](const auto& entry) {
        return entry.second.nodeId == nodeId && entry.second.topic == topic;
      }));
}

void HypervisorRouter::DropClients(const std::string& reason) {
  std::map<uint64_t, std::shared_ptr<MessageChannel>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Once clients_ is emptied, the end handlers of these channels find no client in
    // OnClientClosed and return early. That is why the nodes they registered are removed here
    // instead.
    dropped.swap(clients_);
    grantedClients_.clear();
    subscriptions_.clear();
    calls_.clear();
    selectors_.clear();
  }
  // calls_ was cleared above, so RemoveNodes finds no waiting call and answers nobody here; local
  // nodes stay served.
  RemoveNodes([](const ServedNode& served) { return served.connectionId != 0; },
              "left the hypervisor");
  for (const auto& [clientId, channel] : dropped) channel->Close(reason);
}

void HypervisorRouter::InjectRaw(const std::vector<unsigned char>& bytes) {
  std::vector<std::shared_ptr<MessageChannel>> channels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [clientId, channel] : clients_) channels.push_back(channel);
  }
  // The raw bytes go to every channel open at the time of the snapshot, without being encoded as a
  // message.
  for (const auto& channel : channels) channel->SendRaw(bytes);
}

void HypervisorRouter::OnClientMessage(uint64_t clientId, Message message) {
  // Select, Register and Grant go through InGrantOrder, so a selection sent after a ticket is
  // checked only after that ticket's validation. Call and Subscribe read the grant at once.
  switch (message.kind) {
    case MessageKind::Select:
      // shared_from_this keeps the router alive until the queued task runs.
      return InGrantOrder([self = shared_from_this(), clientId, message = std::move(message)] {
        self->Select(clientId, message);
      });
    case MessageKind::Register:
      return InGrantOrder([self = shared_from_this(), clientId, message = std::move(message)] {
        self->Register(clientId, message);
      });
    case MessageKind::Grant:
      return InGrantOrder([self = shared_from_this(), clientId, ticket = message.serviceTicket] {
        self->Grant(clientId, ticket);
      });
    case MessageKind::Call:
      return RouteCall(clientId, std::move(message));
    case MessageKind::Subscribe:
      return Subscribe(clientId, message);
    case MessageKind::Unsubscribe:
      return Unsubscribe(clientId, message.id);
    case MessageKind::Answer:
    case MessageKind::NodePublish:
      // Answers and node publications are taken only from the connection that registered the node;
      // FromRegisteredNode checks this.
      return FromRegisteredNode(clientId, message);
    case MessageKind::SelectAnswer:
    case MessageKind::Publish:
      return CloseClient(clientId, "received a message that only a client receives");
  }
}

void HypervisorRouter::OnClientClosed(uint64_t clientId) {
  {
    // Released after the lock.
    std::shared_ptr<MessageChannel> channel;
    std::lock_guard lock(mutex_);
    const auto client = clients_.find(clientId);
    if (client == clients_.end()) return;
    channel = std::move(client->second);
    clients_.erase(client);
    grantedClients_.erase(clientId);
    std::erase_if(subscriptions_, [&](const auto& entry) { return entry.first.first == clientId; });
    // The client's own waiting calls are dropped without an answer, since nobody is left to
    // receive it. Calls from other clients to the nodes this client registered are answered by
    // RemoveNodes below.
    std::erase_if(calls_, [&](const auto& entry) { return entry.second.clientId == clientId; });
    for (auto selected = selectors_.begin(); selected != selectors_.end();) {
      selected->second.erase(clientId);
      // A node whose last selector leaves loses its entry, so selectors_ holds no empty sets.
      selected = selected->second.empty() ? selectors_.erase(selected) : std::next(selected);
    }
  }
  // Example: a process connected as client 7 that registered nodes 4 and 5 loses both, and anyone
  // waiting on them is answered with kNodeRemoved.
  RemoveNodes([clientId](const ServedNode& served) { return served.connectionId == clientId; },
              "left the hypervisor with its process before answering");
}

void HypervisorRouter::RequireGrants(TicketValidator validator) {
  std::lock_guard lock(mutex_);
  validator_ = std::move(validator);
  // The worker is made once; later calls only replace the validator. Until the first call
  // validator_ is empty, and IsGranted lets every client through.
  if (!grantChecks_) grantChecks_ = std::make_unique<SerialWorker>();
}

void HypervisorRouter::InGrantOrder(std::function<void()> task) {
  SerialWorker* checks = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Without a worker, the task runs at once on the calling thread.
    checks = grantChecks_.get();
  }
  if (!checks) return task();
  checks->Post(std::move(task));
}

bool HypervisorRouter::IsGranted(uint64_t clientId) const {
  std::lock_guard lock(mutex_);
  return !validator_ || grantedClients_.contains(clientId);
}

void HypervisorRouter::Grant(uint64_t clientId, const std::string& ticket) {
  TicketValidator validator;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the validator, which may take a network round trip, runs without the lock.
    validator = validator_;
  }
  // A rejected ticket sends nothing back; the client just stays ungranted.
  if (!validator || !validator(ticket)) return;
  std::lock_guard lock(mutex_);
  // A client that closed during validation is not added, so grantedClients_ never gains an entry
  // for a client that is already gone.
  if (clients_.contains(clientId)) grantedClients_.insert(clientId);
}

void HypervisorRouter::Select(uint64_t clientId, const Message& request) {
  if (!IsGranted(clientId)) {
    SendTo(clientId, ErrorAnswer(MessageKind::SelectAnswer, request.id, ErrorStatus::kNotGranted,
                                 kNotGrantedMessage));
    return;
  }
  NodeProvision provision;
  // An existing node is looked up first; the provider is asked only when none matches.
  std::optional<uint64_t> selected = FindSelected(clientId, request);
  if (!selected) selected = Provide(clientId, request, provision);
  if (!selected) {
    // The provider's status and message are used when it gave them. Otherwise, for server name X
    // and identifier a, the text is: No X node serves "a".
    SendTo(
        clientId,
        ErrorAnswer(MessageKind::SelectAnswer, request.id,
                    provision.status.empty() ? ErrorStatus::kNoMatchingNode : provision.status,
                    provision.errorMessage.empty()
                        ? "No " + request.serverName + " node serves \"" + request.identifier + "\""
                        : provision.errorMessage));
    return;
  }
  SendTo(clientId, {.kind = MessageKind::SelectAnswer,
                    .id = request.id,
                    .nodeId = *selected,
                    .succeeded = true});
}

std::optional<uint64_t> HypervisorRouter::FindSelected(uint64_t clientId, const Message& request) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& entry) {
    return entry.second.serverName == request.serverName &&
           entry.second.identifier == request.identifier;
  });
  if (found == nodes_.end()) return std::nullopt;
  // A client gone meanwhile never hears of it, and would never be forgotten.
  if (clients_.contains(clientId)) selectors_[found->first].insert(clientId);
  return found->first;
}

std::optional<uint64_t> HypervisorRouter::Provide(uint64_t clientId, const Message& request,
                                                  NodeProvision& provision) {
  // Held across the check and the provision, so of several selections of one identifier made at
  // once, only the first asks the provider, and the rest find its node at the look-up below.
  std::lock_guard provisioning(provisionMutex_);
  NodeProvider provider;
  {
    std::lock_guard lock(mutex_);
    // The provider is copied and called without mutex_, since it adds nodes through AddNode, which
    // takes mutex_.
    provider = provider_;
  }
  if (!provider) return std::nullopt;
  if (const auto provided = FindSelected(clientId, request)) return provided;
  provision = provider(request.serverName, request.identifier);
  // A provider that reports success without adding a matching node yields nullopt, and with it the
  // default error unless provision set one.
  return SUCCEEDED(provision.result) ? FindSelected(clientId, request) : std::nullopt;
}

// Serving a session for clients is what a grant allows too: nobody else may take their calls.
void HypervisorRouter::Register(uint64_t clientId, const Message& request) {
  if (!IsGranted(clientId)) {
    // A refusal is answered with SelectAnswer, the same kind as a successful registration.
    SendTo(clientId, ErrorAnswer(MessageKind::SelectAnswer, request.id, ErrorStatus::kNotGranted,
                                 kNotGrantedMessage));
    return;
  }
  uint64_t nodeId = 0;
  {
    std::lock_guard lock(mutex_);
    // Register may run later on the grant worker, by which time the client may have closed;
    // nothing is registered for it then.
    if (!clients_.contains(clientId)) return;
    nodeId = nextNodeId_++;
    // No name check is made here: with two nodes of the same name and identifier, FindSelected
    // returns the lower id, since nodes_ is ordered by id.
    nodes_.emplace(nodeId, ServedNode{request.serverName, request.identifier, nullptr, clientId});
  }
  SendTo(
      clientId,
      {.kind = MessageKind::SelectAnswer, .id = request.id, .nodeId = nodeId, .succeeded = true});
}

void HypervisorRouter::RouteCall(uint64_t clientId, Message request) {
  if (!IsGranted(clientId)) {
    SendTo(clientId, ErrorAnswer(MessageKind::Answer, request.id, ErrorStatus::kNotGranted,
                                 kNotGrantedMessage));
    return;
  }
  std::optional<ServedNode> node;
  uint64_t routedCallId = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(request.nodeId);
    if (found != nodes_.end()) {
      node = found->second;
      routedCallId = nextRoutedCallId_++;
      // The routed call is recorded before the forward, so an answer that comes back at once finds
      // it.
      calls_.emplace(routedCallId, RoutedCall{clientId, request.id, request.nodeId});
    }
  }
  if (!node) {
    SendTo(clientId,
           ErrorAnswer(MessageKind::Answer, request.id, ErrorStatus::kNoSuchNode,
                       "No node " + std::to_string(request.nodeId) + " on this hypervisor"));
    return;
  }
  if (!node->local) {
    // The remote node sees the router's id, not the client's. For example, call 1 of client 5 and
    // call 1 of client 6 go out as distinct routed ids, so their answers cannot be confused.
    request.id = routedCallId;
    SendTo(node->connectionId, request);
    return;
  }
  CallResponder responder(
      [router = weak_from_this(), routedCallId](bool succeeded, const VOZ::Parameters& record) {
        if (const auto self = router.lock()) self->Answer(routedCallId, succeeded, record);
      });
  // Accept runs without the lock, so a local node may answer from inside it; Answer takes the
  // lock.
  node->local->Accept(CallRequest{std::move(request.function), request.version,
                                  std::move(request.record), std::move(responder)});
}

void HypervisorRouter::Subscribe(uint64_t clientId, const Message& request) {
  // A subscription refused for lack of a grant gets no reply.
  if (!IsGranted(clientId)) return;
  std::lock_guard lock(mutex_);
  // Nothing can be published by a node that is not served.
  if (!nodes_.contains(request.nodeId)) return;
  // A second subscription by the same client with the same id replaces the first.
  subscriptions_.insert_or_assign({clientId, request.id},
                                  Subscription{request.nodeId, request.topic});
}

void HypervisorRouter::Unsubscribe(uint64_t clientId, uint64_t subscriptionId) {
  std::lock_guard lock(mutex_);
  subscriptions_.erase({clientId, subscriptionId});
}

void HypervisorRouter::Answer(uint64_t routedCallId, bool succeeded,
                              const VOZ::Parameters& record) {
  RoutedCall call{};
  {
    std::lock_guard lock(mutex_);
    // Extracting the call means only the first answer for a routed id reaches the client; any
    // later one finds nothing.
    auto routed = calls_.extract(routedCallId);
    // The client or the node has gone meanwhile.
    if (routed.empty()) return;
    call = routed.mapped();
  }
  SendTo(
      call.clientId,
      {.kind = MessageKind::Answer, .id = call.callId, .succeeded = succeeded, .record = record});
}

void HypervisorRouter::FromRegisteredNode(uint64_t clientId, const Message& message) {
  bool fromItsNode = true;
  {
    std::lock_guard lock(mutex_);
    uint64_t nodeId = message.nodeId;
    if (message.kind == MessageKind::Answer) {
      const auto call = calls_.find(message.id);
      // Answered already, or its client has gone.
      if (call == calls_.end()) return;
      // For an answer, the node comes from the routed call, not from whatever nodeId the message
      // claims.
      nodeId = call->second.nodeId;
    }
    const auto node = nodes_.find(nodeId);
    if (node == nodes_.end()) return;  // removed meanwhile
    // A local node has connectionId 0 and client ids start at 1, so no connection can answer or
    // publish for a local node.
    fromItsNode = node->second.connectionId == clientId;
  }
  if (!fromItsNode) return CloseClient(clientId, "received a message for a node it does not serve");
  if (message.kind == MessageKind::Answer) {
    Answer(message.id, message.succeeded, message.record);
  } else {
    // A remote node's publication has no sent token and is delivered to every subscriber.
    Publish(message.nodeId, message.topic, message.record, nullptr, Delivery::Every);
  }
}

void HypervisorRouter::SendTo(uint64_t clientId, const Message& message) {
  // A message to a client that has already gone is dropped silently.
  if (const auto channel = FindClient(clientId)) channel->Send(message);
}

void HypervisorRouter::CloseClient(uint64_t clientId, const std::string& reason) {
  if (const auto channel = FindClient(clientId)) channel->Close(reason);
}

std::shared_ptr<MessageChannel> HypervisorRouter::FindClient(uint64_t clientId) const {
  std::lock_guard lock(mutex_);
  const auto client = clients_.find(clientId);
  return client != clients_.end() ? client->second : nullptr;
}

}  // namespace Vorn
