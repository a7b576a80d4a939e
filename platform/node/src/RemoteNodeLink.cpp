/*
 * Connects a node server to a hypervisor in another process and serves the node there. Join builds
 * the link, opens a TLS WebSocket on the link's I/O thread, sends a Register message and waits on
 * a future. OnMessage fulfils that future with the matching answer, or OnClosed fulfils it with
 * nothing, and only a granted registration attaches the link to the node. Afterwards each incoming
 * Call goes to the node with a responder that sends the Answer back, and any other message closes
 * the channel.
 */
#include "RemoteNodeLink.h"

#include "NetworkConnector.h"
#include "Vorn/CallRequest.h"
#include "Vorn/ErrorRecord.h"

namespace Vorn {

namespace {

constexpr uint64_t kRegistrationId = 1;

}  // namespace

RemoteNodeLink::RemoteNodeLink(const std::shared_ptr<NodeServerCore>& node) : node_(node) {}

HRESULT RemoteNodeLink::Join(const std::string& url, const std::string& caFile,
                             std::chrono::milliseconds timeout,
                             const std::shared_ptr<NodeServerCore>& node,
                             std::shared_ptr<RemoteNodeLink>& link) {
  std::shared_ptr<RemoteNodeLink> joining(new RemoteNodeLink(node));
  std::shared_ptr<TlsContext> tls;
  if (const HRESULT made = MakeClientTlsContext(caFile, tls); FAILED(made)) return made;
  std::shared_ptr<Transport> transport;
  std::string reason;
  if (const HRESULT connected =
          ConnectWebSocket(url, joining->io_.GetExecutor(), tls, timeout, transport, reason);
      FAILED(connected)) {
    return connected;
  }
  // The promise is created before the channel starts, so the registration answer always finds it.
  auto answer = joining->registered_.emplace().get_future();
  joining->channel_ = std::make_shared<MessageChannel>(std::move(transport));
  const std::weak_ptr<RemoteNodeLink> weak = joining;
  joining->channel_->Start(
      [weak](Message message) {
        if (const auto self = weak.lock()) self->OnMessage(std::move(message));
      },
      [weak](const std::string& closing) {
        if (const auto self = weak.lock()) self->OnClosed(closing);
      });
  joining->channel_->Send({.kind = MessageKind::Register,
                           .id = kRegistrationId,
                           .serverName = node->GetServerName(),
                           .identifier = node->GetIdentifier()});
  HRESULT result = E_ABORT;
  // If the future is not ready in time, the result stays E_ABORT.
  if (answer.wait_for(timeout) == std::future_status::ready) {
    const std::optional<Message> registration = answer.get();
    std::string status;
    if (!registration) {
      result = E_FAIL;
    } else if (registration->succeeded) {
      node->AttachTo(joining, registration->nodeId);
      link = std::move(joining);
      return S_OK;
    } else {
      registration->record.ReadString("status", status);
      result = status == ErrorStatus::kNotGranted ? E_ACCESSDENIED : E_FAIL;
    }
  }
  // Once the channel has started, a failed join closes it and stops the I/O thread before
  // returning.
  joining->Leave();
  return result;
}

void RemoteNodeLink::Publish(uint64_t nodeId, const std::string& topic,
                             const VOZ::Parameters& record, std::shared_ptr<void> sentToken,
                             Delivery) {
  channel_->Send({.kind = MessageKind::NodePublish,
                  .nodeId = nodeId,
                  .topic = topic,
                  .record = record,
                  .sentToken = std::move(sentToken)});
}

size_t RemoteNodeLink::CountSubscribers(uint64_t, const std::string&) const {
  return 0;
}

void RemoteNodeLink::RemoveNode(const NodeServerCore&) {
  End();
}

void RemoteNodeLink::Leave() {
  End();
  io_.Stop();
}

void RemoteNodeLink::End() {
  if (const auto node = node_.lock()) node->DetachFrom(*this);
  if (channel_) channel_->Close("the node left");
}

void RemoteNodeLink::OnMessage(Message message) {
  // The registration answer comes as a SelectAnswer with the fixed registration id. It is handled
  // under the mutex because OnClosed may fulfil the same promise.
  if (message.kind == MessageKind::SelectAnswer && message.id == kRegistrationId) {
    std::lock_guard lock(mutex_);
    if (registered_) {
      registered_->set_value(std::move(message));
      // Resetting after fulfilling means a duplicate answer or a later close does not set the
      // promise twice, which would throw.
      registered_.reset();
    }
    return;
  }
  const auto node = node_.lock();
  if (message.kind != MessageKind::Call || !node) {
    channel_->Close("received a message that a node never receives");
    return;
  }
  CallResponder responder(
      [link = weak_from_this(), id = message.id](bool succeeded, const VOZ::Parameters& record) {
        if (const auto self = link.lock()) {
          self->channel_->Send(
              {.kind = MessageKind::Answer, .id = id, .succeeded = succeeded, .record = record});
        }
      });
  node->Accept(CallRequest{std::move(message.function), message.version, std::move(message.record),
                           std::move(responder)});
}

void RemoteNodeLink::OnClosed(const std::string&) {
  if (const auto node = node_.lock()) node->DetachFrom(*this);
  std::lock_guard lock(mutex_);
  if (registered_) {
    registered_->set_value(std::nullopt);
    registered_.reset();
  }
}

}  // namespace Vorn
