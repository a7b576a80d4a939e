/*
 * Carries a node's requests to the hypervisor and their answers back. Select and CallAndWait block
 * in Ask on a PendingAnswer listed in waits_. Call and Subscribe go through SendRouted, which
 * files callbacks or a handler in calls_ or subscriptions_ under the request's id before sending,
 * and the one Route brings the answers back. What Route brings arrives in OnRouted or OnRouteLost
 * and is posted to delivery_, so call callbacks and subscription handlers run on that thread,
 * outside mutex_. Stop takes all three tables at once, and from then on Connect fails with
 * E_INVALID_STATE.
 */
#include "NodeCore.h"

#include <utility>

#include "JSON/JOStream.h"
#include "Vorn/ErrorRecord.h"
#include "Vorn/Trace.h"

namespace VOZ {

namespace {

using Vorn::HypervisorConnection;
using Vorn::Message;
using Vorn::MessageKind;

// The hypervisor's refusal reaches the selecting client's trace: why no node serves it (the status
// of the error record, a provider's own among them) and what the hypervisor said.
void TraceRefusedSelection(const Message& request, const Parameters& error) {
  // ReadString leaves a string empty when the record lacks the key or holds it as another type, so
  // a refusal without a status still traces, with empty text.
  std::string status;
  std::string errorMessage;
  error.ReadString("status", status);
  error.ReadString("errorMessage", errorMessage);
  JSON::JOStream context;
  context.Add("serverName", request.serverName);
  context.Add("identifier", request.identifier);
  Vorn::Trace trace("Vorn", "Select", context);
  trace.Warning(status, errorMessage);
  // The trace ends as failed, matching the E_FAIL that Select returns.
  trace.End(E_FAIL);
}

}  // namespace

// Leads what the connection receives for the ids of a node to that node, while it lives.
class NodeCore::Route final : public HypervisorConnection::Receiver {
 public:
  explicit Route(std::weak_ptr<NodeCore> node) : node_(std::move(node)) {}

  void OnMessage(Message message) override {
    // A weak reference, so the receiver the connection holds does not keep the node alive; once
    // the NodeCore is gone, both calls drop what arrives.
    if (const auto node = node_.lock()) node->OnRouted(std::move(message));
  }
  void OnConnectionLost(uint64_t id, const std::string& errorMessage) override {
    if (const auto node = node_.lock()) node->OnRouteLost(id, errorMessage);
  }

 private:
  const std::weak_ptr<NodeCore> node_;
};

NodeCore::NodeCore(Vorn::Context& context, std::string poolName, const Vorn::NodeSettings& settings)
    : context_(context), poolName_(std::move(poolName)), settings_(settings) {}

HRESULT NodeCore::Select(const std::string& serverName, const std::string& identifier,
                         Vorn::NodeId& nodeId) {
  const Message request{
      .kind = MessageKind::Select,
      .id = context_.NewMessageId(),
      .serverName = serverName,
      .identifier = identifier,
      .poolName = poolName_,
      .canDisconnectFromHypervisor = settings_.GetCanDisconnectFromHypervisor(),
  };
  // The grant goes out before the selection is asked; if it fails, nothing is asked.
  if (const HRESULT granted = PresentGrant(); FAILED(granted)) return granted;
  std::optional<Message> answer;
  // A failed Ask returns here even when it carries an error answer, such as E_ABORT past the call
  // timeout, so only an answered request reaches the check below.
  if (const HRESULT asked = Ask(request, answer); FAILED(asked)) return asked;
  if (!answer->succeeded) {
    TraceRefusedSelection(request, answer->record);
    return E_FAIL;
  }
  nodeId = Vorn::NodeId(answer->nodeId);
  return S_OK;
}

// The ticket travels on the connection the selection then takes, ahead of it.
HRESULT NodeCore::PresentGrant() {
  if (!context_.NeedsGrant()) return S_OK;
  std::string ticket;
  if (const HRESULT obtained = context_.ObtainGrant(ticket); FAILED(obtained)) return obtained;
  std::shared_ptr<HypervisorConnection> connection;
  if (const HRESULT connected = Connect(connection); FAILED(connected)) return connected;
  return connection->Send({.kind = MessageKind::Grant, .serviceTicket = std::move(ticket)});
}

HRESULT NodeCore::Call(const Vorn::NodeId& target, const std::string& function, int version,
                       const Parameters& parameters, const Callbacks& callbacks) {
  // An empty id is refused before any connection is opened or message built.
  if (target.IsEmpty()) return E_INVALIDARG;
  // The callbacks are filed under the new call's id and later run on the delivery thread, from
  // OnRouted or OnRouteLost.
  return SendRouted(&NodeCore::calls_, NewCall(target, function, version, parameters), callbacks);
}

HRESULT NodeCore::CallAndWait(const Vorn::NodeId& target, const std::string& function, int version,
                              const Parameters& parameters, const Callbacks& callbacks) {
  if (target.IsEmpty()) return E_INVALIDARG;
  std::optional<Message> answer;
  const HRESULT asked = Ask(NewCall(target, function, version, parameters), answer);
  // No answer means the request never left, and neither callback is called.
  if (!answer) return asked;
  // Here the callbacks run on the calling thread, and Success's own result becomes the result.
  if (SUCCEEDED(asked) && answer->succeeded) return callbacks.Success(answer->record);
  callbacks.Error(answer->record);
  // Worked case: a wait past the call timeout gives E_ABORT with an error answer, so Error sees
  // that record and E_ABORT is returned; a refusal that did arrive gives E_FAIL.
  return FAILED(asked) ? asked : E_FAIL;
}

HRESULT NodeCore::Subscribe(const Vorn::NodeId& target, const std::string& topic,
                            Node::SubscriptionHandler handler, int64_t& subscriptionId) {
  if (target.IsEmpty() || !handler) return E_INVALIDARG;
  const Message request{.kind = MessageKind::Subscribe,
                        .id = context_.NewMessageId(),
                        .nodeId = target.GetValue(),
                        .topic = topic};
  // The request is kept with the handler so that Resubscribe can send it again unchanged, under
  // the same id.
  const HRESULT sent = SendRouted(
      &NodeCore::subscriptions_, request,
      Subscription{std::make_shared<const Node::SubscriptionHandler>(std::move(handler)), request});
  // The subscription id is the request's message id; OnRouted and Unsubscribe find the
  // subscription by it.
  if (SUCCEEDED(sent)) subscriptionId = static_cast<int64_t>(request.id);
  return sent;
}

HRESULT NodeCore::Unsubscribe(int64_t subscriptionId) {
  const auto id = static_cast<uint64_t>(subscriptionId);
  // S_FALSE for an id never subscribed, already unsubscribed, or ended by a lost connection, a
  // failed resubscription or Stop.
  const std::optional<Sent<Subscription>> subscription = Take(&NodeCore::subscriptions_, id);
  if (!subscription) return S_FALSE;
  EndSubscription(id, subscription->connection);
  return S_OK;
}

void NodeCore::Stop() {
  // The tables leave under the lock and are worked through after it, so Fail and the connection
  // calls run without mutex_ held.
  SentTable<Callbacks> calls;
  SentTable<Subscription> subscriptions;
  std::map<uint64_t, std::shared_ptr<PendingAnswer>> waits;
  {
    std::lock_guard lock(mutex_);
    // A second Stop finds the flag set and does nothing.
    if (stopped_) return;
    stopped_ = true;
    calls.swap(calls_);
    subscriptions.swap(subscriptions_);
    waits.swap(waits_);
  }
  // Waits end first: a handler that Stop waits for may itself be waiting for an answer.
  for (const auto& [id, wait] : waits) {
    wait->Fail(Vorn::ErrorStatus::kStopped, "The node was stopped");
  }
  delivery_.Stop();
  for (const auto& [id, call] : calls) {
    // Pending calls are only forgotten on their connections; their callbacks are dropped here
    // without Success or Error.
    if (const auto connection = call.connection.lock()) connection->Forget(id);
  }
  for (const auto& [id, subscription] : subscriptions) EndSubscription(id, subscription.connection);
}

void NodeCore::OnRouted(Message message) {
  const uint64_t id = message.id;
  std::lock_guard lock(mutex_);
  // A publication carries its subscription's id; anything else is an answer to a call.
  if (message.kind == MessageKind::Publish) {
    if (!subscriptions_.contains(id)) return;
    // Only the id and record travel; RunHandler looks the handler up again on the delivery thread,
    // so an Unsubscribe in between leaves the publication unhandled.
    delivery_.Post([node = weak_from_this(), id, record = std::move(message.record)] {
      if (const auto self = node.lock()) self->RunHandler(id, record);
    });
    return;
  }
  // Extracting settles the call once: a second answer, or a later OnRouteLost for the same id,
  // finds nothing.
  auto call = calls_.extract(id);
  if (call.empty()) return;
  delivery_.Post([callbacks = std::move(call.mapped().value), answer = std::move(message)] {
    if (answer.succeeded) {
      callbacks.Success(answer.record);
    } else {
      callbacks.Error(answer.record);
    }
  });
}

void NodeCore::OnRouteLost(uint64_t id, const std::string& errorMessage) {
  // An ended subscription's handler is released after the lock.
  SentTable<Subscription>::node_type subscription;
  std::lock_guard lock(mutex_);
  auto call = calls_.extract(id);
  if (call.empty()) {
    // A node that may not disconnect loses the subscription along with the connection, and no
    // Unsubscribe is sent.
    if (!settings_.GetCanDisconnectFromHypervisor()) {
      subscription = subscriptions_.extract(id);
    } else if (subscriptions_.contains(id)) {
      // Resubscribe calls Connect, which takes mutex_, so it is posted rather than run here under
      // the lock.
      delivery_.Post([node = weak_from_this(), id] {
        if (const auto self = node.lock()) self->Resubscribe(id);
      });
    }
    return;
  }
  delivery_.Post([callbacks = std::move(call.mapped().value),
                  error = Vorn::MakeErrorRecord(Vorn::ErrorStatus::kConnectionLost, errorMessage)] {
    callbacks.Error(error);
  });
}

const std::shared_ptr<NodeCore::Route>& NodeCore::GetRoute() {
  // call_once makes one Route for the node's life; weak_from_this needs the node already owned by
  // a shared_ptr, or the Route forwards nothing.
  std::call_once(routeMade_, [this] { route_ = std::make_shared<Route>(weak_from_this()); });
  return route_;
}

HRESULT NodeCore::Connect(std::shared_ptr<HypervisorConnection>& connection) {
  {
    std::lock_guard lock(mutex_);
    // The callers check again under the lock before filing anything, since Stop may come while the
    // context connects.
    if (stopped_) return E_INVALID_STATE;
  }
  return context_.Connect(connection);
}

Message NodeCore::NewCall(const Vorn::NodeId& target, const std::string& function, int version,
                          const Parameters& parameters) {
  return {.kind = MessageKind::Call,
          .id = context_.NewMessageId(),
          .nodeId = target.GetValue(),
          .function = function,
          .version = version,
          .record = parameters};
}

template <typename T>
HRESULT NodeCore::SendRouted(SentTable<T> NodeCore::*table, const Message& request, T value) {
  std::shared_ptr<HypervisorConnection> connection;
  if (const HRESULT connected = Connect(connection); FAILED(connected)) return connected;
  {
    std::lock_guard lock(mutex_);
    // Stop may have run while connecting; an entry filed after it would never be seen by Stop.
    if (stopped_) return E_INVALID_STATE;
    (this->*table).emplace(request.id, Sent<T>{std::move(value), connection});
  }
  // The entry exists before the request leaves, so an answer coming back at once on the I/O thread
  // finds it.
  const HRESULT sent = connection->Request(request, GetRoute());
  // A request that never left takes its entry back out, and the value in it is dropped.
  if (FAILED(sent)) Take(table, request.id);
  return sent;
}

template <typename T>
std::optional<NodeCore::Sent<T>> NodeCore::Take(SentTable<T> NodeCore::*table, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto entry = (this->*table).extract(id);
  if (entry.empty()) return std::nullopt;
  return std::move(entry.mapped());
}

HRESULT NodeCore::Ask(const Message& request, std::optional<Message>& answer) {
  std::shared_ptr<HypervisorConnection> connection;
  if (const HRESULT connected = Connect(connection); FAILED(connected)) return connected;
  // Its own receiver rather than the Route, so the answer goes straight to this waiting thread.
  const auto pending = std::make_shared<PendingAnswer>();
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return E_INVALID_STATE;
    // Listed in waits_ so that Stop can end the wait with kStopped.
    waits_.emplace(request.id, pending);
  }
  if (const HRESULT sent = connection->Request(request, pending); FAILED(sent)) {
    std::lock_guard lock(mutex_);
    waits_.erase(request.id);
    return sent;
  }
  Message received;
  const HRESULT waited = pending->Wait(context_.GetCallTimeout(), received);
  connection->Forget(request.id);
  {
    std::lock_guard lock(mutex_);
    waits_.erase(request.id);
  }
  // The answer is set even when the wait failed, which lets callers tell a sent but unanswered
  // request from one never sent.
  answer = std::move(received);
  return waited;
}

void NodeCore::RunHandler(uint64_t subscriptionId, const Parameters& record) {
  std::shared_ptr<const Node::SubscriptionHandler> handler;
  {
    std::lock_guard lock(mutex_);
    const auto subscription = subscriptions_.find(subscriptionId);
    if (subscription == subscriptions_.end()) return;
    // The handler is copied out under the lock and run after it, so it may itself call Subscribe
    // or Unsubscribe, and it stays alive if unsubscribed meanwhile.
    handler = subscription->second.value.handler;
  }
  (*handler)(record);
}

void NodeCore::Resubscribe(uint64_t subscriptionId) {
  std::shared_ptr<HypervisorConnection> connection;
  // Connect takes mutex_ itself, so it runs before the lock below.
  const HRESULT connected = Connect(connection);
  Vorn::Message request;
  {
    // Released after the lock.
    SentTable<Subscription>::node_type ended;
    std::lock_guard lock(mutex_);
    const auto subscription = subscriptions_.find(subscriptionId);
    if (subscription == subscriptions_.end()) return;  // unsubscribed meanwhile
    if (FAILED(connected)) {
      ended = subscriptions_.extract(subscription);
      return;
    }
    // The entry now names the new connection, so Unsubscribe and Stop go to that one.
    subscription->second.connection = connection;
    // The stored request goes out again with its original id, so the subscription id the caller
    // holds stays valid.
    request = subscription->second.value.request;
  }
  if (FAILED(connection->Request(request, GetRoute()))) {
    Take(&NodeCore::subscriptions_, subscriptionId);
  }
}

void NodeCore::EndSubscription(uint64_t id, const std::weak_ptr<HypervisorConnection>& connection) {
  const auto open = connection.lock();
  // Unsubscribe goes out only while the connection lives and its Forget returns true for the id.
  if (!open || !open->Forget(id)) return;
  open->Send({.kind = MessageKind::Unsubscribe, .id = id});
}

}  // namespace VOZ
