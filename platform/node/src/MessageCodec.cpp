/*
 * Encodes a Message as one msgpack array: its kind first, then the fields FieldsOf lists for that
 * kind. Decoding turns such arrays back into Messages. A record goes into a bin32, and when
 * splicing, large buffers are left as splices beside the bytes. The bin's length counts the bytes
 * written inline plus those splices. Decoding keeps the input buffer shared and hands each record
 * decoder the buffer with its offset. Both directions refuse anything over kMaxMessageSize, and
 * decoding also refuses anything not of exactly the expected shape.
 */
#include "Vorn/MessageCodec.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>

#include "MsgpackSupport.h"
#include "VOZ/RecordCodec.h"

namespace Vorn {

namespace {

using Field = std::variant<uint64_t Message::*, int32_t Message::*, bool Message::*,
                           std::string Message::*, VOZ::Parameters Message::*>;

// The fields that follow the kind on the wire, in order. Encoder and decoder both read them here,
// so the two cannot disagree. Empty for a value that names no kind.
std::optional<std::span<const Field>> FieldsOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Select: {
      static constexpr Field fields[] = {&Message::id, &Message::serverName, &Message::identifier,
                                         &Message::poolName, &Message::canDisconnectFromHypervisor};
      return fields;
    }
    case MessageKind::SelectAnswer: {
      static constexpr Field fields[] = {&Message::id, &Message::succeeded, &Message::nodeId,
                                         &Message::record};
      return fields;
    }
    case MessageKind::Call: {
      static constexpr Field fields[] = {&Message::id, &Message::nodeId, &Message::function,
                                         &Message::version, &Message::record};
      return fields;
    }
    case MessageKind::Answer: {
      static constexpr Field fields[] = {&Message::id, &Message::succeeded, &Message::record};
      return fields;
    }
    case MessageKind::Subscribe: {
      static constexpr Field fields[] = {&Message::id, &Message::nodeId, &Message::topic};
      return fields;
    }
    case MessageKind::Unsubscribe: {
      static constexpr Field fields[] = {&Message::id};
      return fields;
    }
    case MessageKind::Publish: {
      static constexpr Field fields[] = {&Message::id, &Message::record};
      return fields;
    }
    case MessageKind::Grant: {
      static constexpr Field fields[] = {&Message::serviceTicket};
      return fields;
    }
    case MessageKind::Register: {
      static constexpr Field fields[] = {&Message::id, &Message::serverName, &Message::identifier};
      return fields;
    }
    case MessageKind::NodePublish: {
      static constexpr Field fields[] = {&Message::nodeId, &Message::topic, &Message::record};
      return fields;
    }
  }
  // Reached for a kind value outside the enumerators, such as a byte read off the wire.
  return std::nullopt;
}

// The most elements a message array has: its kind and the longest field list.
constexpr uint32_t kMaxMessageElements = 6;

class Encoder {
 public:
  // sink_ is declared before packer_, so it is already built when packer_ is given it.
  Encoder(std::vector<unsigned char>& bytes, std::vector<VOZ::Splice>* splices)
      : sink_{bytes}, packer_(sink_), splices_(splices) {}

  bool PutMessage(const Message& message) {
    const auto fields = FieldsOf(message.kind);
    if (!fields) return false;
    // The array length comes from the list: for Select, 1 + 5 = 6 elements.
    packer_.pack_array(static_cast<uint32_t>(1 + fields->size()));
    packer_.pack(static_cast<uint8_t>(message.kind));
    // Stops at the first field that fails. The bytes already written stay in place, and Encode
    // clears them.
    return std::all_of(fields->begin(), fields->end(), [&](const Field& field) {
      // The member pointer's type picks the Put overload.
      return std::visit([&](auto member) { return Put(message.*member); }, field);
    });
  }

 private:
  bool Put(uint64_t value) {
    packer_.pack(value);
    return true;
  }
  bool Put(int32_t value) {
    packer_.pack(value);
    return true;
  }
  bool Put(bool value) {
    packer_.pack(value);
    return true;
  }
  bool Put(const std::string& value) {
    // A string over the message limit is refused before its size is narrowed to 32 bits.
    if (value.size() > kMaxMessageSize) return false;
    const auto size = static_cast<uint32_t>(value.size());
    packer_.pack_str(size);
    packer_.pack_str_body(value.data(), size);
    return true;
  }
  // The record is encoded in place behind a bin header of full width, whose size is filled in
  // once the record is there: no second buffer, no copy.
  bool Put(const VOZ::Parameters& record) {
    std::vector<unsigned char>& bytes = sink_.bytes;
    const size_t header = bytes.size();
    const size_t splicesBefore = splices_ ? splices_->size() : 0;
    // A placeholder header: the bin32 type byte followed by four zero length bytes.
    bytes.insert(bytes.end(), {kBin32, 0, 0, 0, 0});
    if (FAILED(VOZ::AppendRecord(record, bytes, splices_))) return false;
    // The length excludes the five header bytes. Splices appended while writing this record count
    // toward it too.
    size_t size = bytes.size() - header - kBin32HeaderSize;
    for (size_t index = splicesBefore; splices_ && index < splices_->size(); ++index) {
      size += (*splices_)[index].data.GetSize();
    }
    if (size > kMaxMessageSize) return false;
    // Writes the length big-endian into the four bytes after the type byte; byte 0 of size lands
    // last. A size of 0x0102 gives 00 00 01 02.
    for (size_t byte = 0; byte < 4; ++byte) {
      bytes[header + 4 - byte] = static_cast<unsigned char>(size >> (8 * byte));
    }
    return true;
  }

  static constexpr unsigned char kBin32 = 0xc6;
  static constexpr size_t kBin32HeaderSize = 5;

  ByteSink sink_;
  msgpack::packer<ByteSink> packer_;
  std::vector<VOZ::Splice>* const splices_;
};

// Each Get accepts only the exact msgpack shape Encoder produces for that type.
class Decoder {
 public:
  explicit Decoder(std::shared_ptr<const std::vector<unsigned char>> bytes)
      : bytes_(std::move(bytes)) {}

  bool GetMessage(const msgpack::object& object, Message& message) {
    // A message must be a non-empty array; anything else fails before its kind is read.
    if (object.type != msgpack::type::ARRAY || object.via.array.size == 0) return false;
    const std::span elements(object.via.array.ptr, object.via.array.size);
    uint8_t kind = 0;
    if (!ReadScalar(elements[0], kind)) return false;
    message.kind = static_cast<MessageKind>(kind);
    const auto fields = FieldsOf(message.kind);
    // An unknown kind or a wrong element count fails the message: no field is optional.
    if (!fields || elements.size() != 1 + fields->size()) return false;
    for (size_t index = 0; index < fields->size(); ++index) {
      const msgpack::object& element = elements[index + 1];
      if (!std::visit([&](auto member) { return Get(element, message.*member); },
                      (*fields)[index])) {
        return false;
      }
    }
    return true;
  }

 private:
  template <MsgpackScalar T>
  bool Get(const msgpack::object& object, T& value) {
    return ReadScalar(object, value);
  }
  bool Get(const msgpack::object& object, VOZ::Parameters& record) {
    if (object.type != msgpack::type::BIN) return false;
    const auto* first = reinterpret_cast<const unsigned char*>(object.via.bin.ptr);
    // The record is decoded from the shared buffer itself, at the bin's offset within it, rather
    // than from a copy.
    const auto offset = static_cast<size_t>(first - bytes_->data());
    return SUCCEEDED(VOZ::DecodeRecord(bytes_, offset, object.via.bin.size, record));
  }

  std::shared_ptr<const std::vector<unsigned char>> bytes_;
};

// Sizes are bounded by the message itself, so a short message cannot make msgpack allocate room
// for elements it does not contain. A message is one flat array; records inside are bins.
msgpack::unpack_limit LimitsFor(size_t messageSize) {
  // The limits allow at most kMaxMessageElements array elements, no map entries, no ext, and a
  // nesting depth of 1. Strings and bins may be no longer than the message itself.
  return msgpack::unpack_limit(kMaxMessageElements, 0, messageSize, messageSize, 0, 1);
}

}  // namespace

// Splice data counts toward the size even though it is not in bytes.
size_t EncodedMessage::Size() const {
  size_t size = bytes.size();
  for (const VOZ::Splice& splice : splices) size += splice.data.GetSize();
  return size;
}

// With no splices the bytes are moved out unchanged. Otherwise every piece is copied, in
// ForEachPiece order, into one buffer reserved to Size().
std::vector<unsigned char> EncodedMessage::Flatten() && {
  if (splices.empty()) return std::move(bytes);
  std::vector<unsigned char> flat;
  flat.reserve(Size());
  ForEachPiece([&flat](const unsigned char* data, size_t size) {
    flat.insert(flat.end(), data, data + size);
  });
  return flat;
}

namespace {

// Room for a message's scalars and the headers of its strings and record.
constexpr size_t kHeaderRoom = 64;

HRESULT Encode(const Message& message, EncodedMessage& encoded, bool splicing) {
  encoded.bytes.clear();
  encoded.splices.clear();
  // Reserves once for the strings, the record's hint and some header room, so the packer rarely
  // reallocates.
  encoded.bytes.reserve(kHeaderRoom + message.serverName.size() + message.identifier.size() +
                        message.poolName.size() + message.function.size() + message.topic.size() +
                        message.serviceTicket.size() +
                        VOZ::EncodedSizeHint(message.record, splicing));
  const bool complete =
      Encoder(encoded.bytes, splicing ? &encoded.splices : nullptr).PutMessage(message);
  // The limit is checked again on the whole, since headers and splices together can exceed it even
  // when each part fits. A failure leaves both bytes and splices empty.
  if (!complete || encoded.Size() > kMaxMessageSize) {
    encoded.bytes.clear();
    encoded.splices.clear();
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace

HRESULT EncodeMessage(const Message& message, std::vector<unsigned char>& bytes) {
  // The caller's buffer is moved in to reuse its capacity and moved back afterwards, on success or
  // failure. On failure it comes back empty.
  EncodedMessage encoded{std::move(bytes), {}};
  const HRESULT result = Encode(message, encoded, false);
  bytes = std::move(encoded.bytes);
  return result;
}

HRESULT EncodeMessage(const Message& message, EncodedMessage& encoded) {
  return Encode(message, encoded, true);
}

HRESULT DecodeMessage(std::shared_ptr<const std::vector<unsigned char>> bytes, Message& out) {
  // A null buffer or an oversized one fails before any parsing.
  if (!bytes || bytes->size() > kMaxMessageSize) return E_INVALIDARG;
  try {
    const auto* data = reinterpret_cast<const char*>(bytes->data());
    const size_t size = bytes->size();
    size_t parsed = 0;
    const msgpack::object_handle handle =
        msgpack::unpack(data, size, parsed, ReferenceEverything, nullptr, LimitsFor(size));
    Message decoded;
    // parsed != size refuses trailing bytes after the array.
    if (parsed != size || !Decoder(bytes).GetMessage(handle.get(), decoded)) return E_INVALIDARG;
    out = std::move(decoded);
    return S_OK;
  } catch (const std::exception&) {
    return E_INVALIDARG;
  }
}

}  // namespace Vorn
