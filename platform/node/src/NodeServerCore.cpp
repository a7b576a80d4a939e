/*
 * Holds a node server's functions, serves calls on its own worker thread and reaches its host for
 * publications and subscriber counts. Calls come in through Accept, which queues Serve on worker_;
 * Serve takes the handler registered for the exact function and version, else the fallback. Host
 * and node id are set by AttachTo and read together through GetLink, both under mutex_.
 */
#include "NodeServerCore.h"

#include "Vorn/ErrorRecord.h"

namespace Vorn {

namespace {

// Runs onSent when the last copy of the token that holds it goes: the record has then left every
// connection it was sent on.
class SentNotice {
 public:
  explicit SentNotice(std::function<void()> onSent) : onSent_(std::move(onSent)) {}
  SentNotice(const SentNotice&) = delete;
  SentNotice& operator=(const SentNotice&) = delete;
  // onSent is not empty here, since Publish makes a notice only for a non-empty one.
  ~SentNotice() { onSent_(); }

 private:
  const std::function<void()> onSent_;
};

}  // namespace

NodeServerCore::NodeServerCore(std::string serverName, std::string identifier)
    : serverName_(std::move(serverName)), identifier_(std::move(identifier)) {}

void NodeServerCore::RegisterFunction(const std::string& function, int version, Handler handler) {
  // Held by shared pointer so Serve can take it under the lock and run it outside; registering the
  // same function and version again replaces the old handler.
  auto shared = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard lock(mutex_);
  functions_.insert_or_assign({function, version}, std::move(shared));
}

void NodeServerCore::SetFallbackHandler(Handler handler) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard lock(mutex_);
  fallback_ = std::move(shared);
}

void NodeServerCore::Accept(CallRequest request) {
  // The weak reference lets a queued call find nobody once the core is gone.
  worker_.Post([node = weak_from_this(), request = std::move(request)] {
    if (const auto self = node.lock()) self->Serve(request);
  });
}

// Without a host the token goes on return, and onSent runs before this returns.
void NodeServerCore::Publish(const std::string& topic, const VOZ::Parameters& record,
                             std::function<void()> onSent, Delivery delivery) {
  std::shared_ptr<void> sentToken;
  if (onSent) sentToken = std::make_shared<SentNotice>(std::move(onSent));
  const auto [host, nodeId] = GetLink();
  if (host) host->Publish(nodeId, topic, record, std::move(sentToken), delivery);
}

size_t NodeServerCore::GetSubscriberCount(const std::string& topic) const {
  const auto [host, nodeId] = GetLink();
  return host ? host->CountSubscribers(nodeId, topic) : 0;
}

void NodeServerCore::AttachTo(std::weak_ptr<NodeHost> host, uint64_t nodeId) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
  nodeId_ = nodeId;
}

void NodeServerCore::Detach() {
  AttachTo({}, 0);
}

void NodeServerCore::DetachFrom(const NodeHost& host) {
  std::lock_guard lock(mutex_);
  // An expired host counts as none: with A attached, DetachFrom(B) changes nothing, while
  // DetachFrom(A), or any host once A is gone, clears the link.
  if (const auto current = host_.lock(); current && current.get() != &host) return;
  host_.reset();
  nodeId_ = 0;
}

std::pair<std::shared_ptr<NodeHost>, uint64_t> NodeServerCore::GetLink() const {
  std::lock_guard lock(mutex_);
  return {host_.lock(), nodeId_};
}

void NodeServerCore::Stop() {
  worker_.Stop();
}

void NodeServerCore::Serve(const CallRequest& request) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(mutex_);
    const auto found = functions_.find({request.function, request.version});
    handler = found != functions_.end() ? found->second : fallback_;
  }
  if (handler) {
    (*handler)(request);
    return;
  }
  // With neither a match nor a fallback, the caller gets kUnknownFunction, e.g. function "Add"
  // version 2 on server Calc, identifier main gives: No function "Add" version 2 on Calc node
  // "main".
  request.responder.Fail(MakeErrorRecord(
      ErrorStatus::kUnknownFunction, "No function \"" + request.function + "\" version " +
                                         std::to_string(request.version) + " on " + serverName_ +
                                         " node \"" + identifier_ + "\""));
}

}  // namespace Vorn
