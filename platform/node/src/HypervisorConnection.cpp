/*
 * Client side of a hypervisor connection. Open starts a message channel whose messages go to
 * Dispatch and whose end goes to Close, each through a weak reference to the connection. Request
 * records a route by id before sending, and Dispatch checks each arriving message's kind against
 * the request of its route before handing it to that route's receiver. Close runs once: it empties
 * the routes and tells each receiver, in id order, why the connection ended.
 */
#include "HypervisorConnection.h"

#include <optional>
#include <utility>

namespace Vorn {

namespace {

// The request whose route a message arriving at a client follows; none for messages that only a
// hypervisor or a node receives.
std::optional<MessageKind> RequestAnsweredBy(MessageKind kind) {
  switch (kind) {
    case MessageKind::SelectAnswer:
      return MessageKind::Select;
    case MessageKind::Answer:
      return MessageKind::Call;
    case MessageKind::Publish:
      return MessageKind::Subscribe;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<HypervisorConnection> HypervisorConnection::Open(
    std::shared_ptr<Transport> transport, std::string url) {
  std::shared_ptr<HypervisorConnection> connection(
      new HypervisorConnection(std::move(transport), std::move(url)));
  const std::weak_ptr<HypervisorConnection> weak = connection;
  connection->channel_->Start(
      [weak](Message message) {
        if (const auto self = weak.lock()) self->Dispatch(std::move(message));
      },
      [weak](const std::string& reason) {
        if (const auto self = weak.lock()) self->Close(reason);
      });
  return connection;
}

HypervisorConnection::HypervisorConnection(std::shared_ptr<Transport> transport, std::string url)
    : channel_(std::make_shared<MessageChannel>(std::move(transport))), url_(std::move(url)) {}

bool HypervisorConnection::IsOpen() const {
  return open_.load(std::memory_order_acquire);
}

HRESULT HypervisorConnection::Request(const Message& request, std::shared_ptr<Receiver> receiver) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return E_FAIL;
    // The route is stored before the send so that an answer arriving on the I/O thread before Send
    // returns still finds it. A second request with the same id replaces the first route.
    routes_[request.id] = Route{request.kind, std::move(receiver)};
  }
  const HRESULT sent = channel_->Send(request);
  // When the route is gone already, the connection was lost meanwhile and told the receiver.
  if (FAILED(sent) && Forget(request.id)) return sent;
  return S_OK;
}

HRESULT HypervisorConnection::Send(const Message& message) {
  return channel_->Send(message);
}

bool HypervisorConnection::Forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  return routes_.erase(id) > 0;
}

void HypervisorConnection::Close(const std::string& reason) {
  std::map<uint64_t, Route> routes;
  {
    std::lock_guard lock(mutex_);
    // Only the first Close gets past this check; later calls, including the one from the channel's
    // own end handler, return here.
    if (!open_) return;
    open_.store(false, std::memory_order_release);
    routes.swap(routes_);
  }
  // The channel is closed and receivers are told without the lock, so a receiver may call Request
  // or Forget on this connection from OnConnectionLost.
  channel_->Close(reason);
  const std::string errorMessage = "Lost the connection to " + url_ + ": " + reason;
  for (const auto& [id, route] : routes) route.receiver->OnConnectionLost(id, errorMessage);
}

void HypervisorConnection::Dispatch(Message message) {
  const std::optional<MessageKind> request = RequestAnsweredBy(message.kind);
  if (!request) {
    // A kind such as Call, which only a hypervisor receives, leaves no request to match, and the
    // whole channel is closed.
    channel_->Close("received a message that a client never receives");
    return;
  }
  std::shared_ptr<Receiver> receiver;
  {
    std::lock_guard lock(mutex_);
    const auto route = routes_.find(message.id);
    // Nobody waits any more: a late answer, or a subscription already ended.
    if (route == routes_.end()) return;
    // Example: an Answer arriving for a route made by Subscribe maps to Call, which does not
    // match, so receiver stays null and the channel is closed below.
    if (route->second.request == *request) {
      receiver = route->second.receiver;
      // A subscription's route stays for its later publications; a select or call has one answer,
      // so its route goes now.
      if (message.kind != MessageKind::Publish) routes_.erase(route);
    }
  }
  if (!receiver) {
    channel_->Close("received an answer of another kind than its request");
    return;
  }
  // Called without the lock, so the receiver may make new requests from inside OnMessage.
  receiver->OnMessage(std::move(message));
}

}  // namespace Vorn
