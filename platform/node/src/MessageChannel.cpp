/*
 * Puts message encoding over a Transport. Start gives the transport a callback that decodes each
 * arrival and passes the message to onMessage, and Send encodes a message before handing the bytes
 * on. An arrival that will not decode is traced as a protocol warning, and the channel is closed
 * with the problem as the reason.
 */
#include "MessageChannel.h"

#include <utility>

#include "JSON/JOStream.h"
#include "Vorn/MessageCodec.h"
#include "Vorn/Trace.h"

namespace Vorn {

namespace {

constexpr char kMalformed[] = "received a malformed message";

}  // namespace

MessageChannel::MessageChannel(std::shared_ptr<Transport> transport)
    : transport_(std::move(transport)) {}

void MessageChannel::Start(MessageHandler onMessage, Transport::ClosedHandler onClosed) {
  onMessage_ = std::move(onMessage);
  transport_->Start(
      [channel = weak_from_this()](Transport::Bytes bytes) {
        if (const auto self = channel.lock()) self->OnBytes(std::move(bytes));
      },
      std::move(onClosed));
}

HRESULT MessageChannel::Send(const Message& message) {
  // Large buffers are spliced, not copied in: the bytes are small and need no recycled room.
  EncodedMessage encoded;
  if (const HRESULT result = EncodeMessage(message, encoded); FAILED(result)) return result;
  encoded.sentToken = message.sentToken;
  // Only latest-wins publications carry a latestWinsKey, their message id; every other message
  // leaves it empty.
  if (message.kind == MessageKind::Publish && message.delivery == Delivery::LatestWins) {
    encoded.latestWinsKey = message.id;
  }
  return transport_->Send(std::move(encoded));
}

HRESULT MessageChannel::SendRaw(std::vector<unsigned char> bytes) {
  return transport_->Send({std::move(bytes), {}});
}

void MessageChannel::Close(const std::string& reason) {
  transport_->Close(reason);
}

void MessageChannel::OnBytes(Transport::Bytes bytes) {
  Message message;
  // The size is read before the bytes move into the decoder. It is needed for the trace and to
  // tell an oversized message from a malformed one.
  const size_t size = bytes->size();
  if (SUCCEEDED(DecodeMessage(std::move(bytes), message))) {
    onMessage_(std::move(message));
    return;
  }
  const char* problem = size > kMaxMessageSize ? kMessageOverSizeLimit : kMalformed;
  JSON::JOStream context;
  context.Add("size", static_cast<uint64_t>(size));
  Trace trace("Vorn", "ReceiveMessage", context);
  trace.Warning("Protocol", problem);
  trace.End(E_INVALIDARG);
  Close(problem);
}

}  // namespace Vorn
