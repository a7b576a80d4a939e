#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "KROResult.h"
#include "VOZ/RecordCodec.h"
#include "Vorn/Message.h"

namespace Vorn {

// An encoded message on its way out: its bytes, with the large buffers of its record spliced in
// as it is sent (VOZ::Splice), so that a frame's pixels are never copied into a message.
struct EncodedMessage {
  std::vector<unsigned char> bytes;
  std::vector<VOZ::Splice> splices;
  // The message's Message::sentToken, which the transport lets go of once the message left its
  // queue. Not encoded.
  std::shared_ptr<void> sentToken{};
  // Not encoded. Set for a publication delivered Delivery::LatestWins: its subscription, which a
  // newer message with the same key replaces while this one waits in the queue.
  std::optional<uint64_t> latestWinsKey{};

  size_t Size() const;
  // Calls visit(data, size) for each piece of the message in wire order; empty pieces included.
  template <class Visit>
  void ForEachPiece(Visit visit) const {
    size_t done = 0;
    for (const VOZ::Splice& splice : splices) {
      visit(bytes.data() + done, splice.offset - done);
      visit(splice.data.GetData(), splice.data.GetSize());
      done = splice.offset;
    }
    visit(bytes.data() + done, bytes.size() - done);
  }
  // The whole message in one vector, the splices copied in.
  std::vector<unsigned char> Flatten() &&;
};

// Encodes message as a msgpack array: the kind, then the fields of that kind in a fixed order. A
// record travels as a bin holding its record encoding (VOZ::EncodeRecord). Replaces what bytes
// held, reusing its room. E_INVALIDARG, with bytes left empty, when the record cannot be encoded or
// the message would exceed kMaxMessageSize.
HRESULT EncodeMessage(const Message& message, std::vector<unsigned char>& bytes);
// The same encoding with the large buffers left where they are.
HRESULT EncodeMessage(const Message& message, EncodedMessage& encoded);

// Decodes what EncodeMessage made. Anything else (an unknown kind, a missing, extra or mistyped
// field, a malformed record, trailing bytes, more than kMaxMessageSize bytes) is E_INVALIDARG and
// leaves out untouched. Buffers of the decoded record point into bytes and keep them alive.
HRESULT DecodeMessage(std::shared_ptr<const std::vector<unsigned char>> bytes, Message& out);

}  // namespace Vorn
