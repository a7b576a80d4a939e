/*
 * Serializes a Parameters record to msgpack and back. Encoder writes each record as a map from key
 * to a [tag, payload] pair, where the tag is the value's variant index, and it nests records up to
 * kMaxRecordDepth. When given a splice list, it leaves out large Binary bodies and records only
 * their headers and positions. AppendRecord reserves room from SizeHint first and undoes its
 * output if any step throws. Decoder walks the unpacked msgpack tree expecting the same shapes,
 * picks the reader for each tag from a table, and lets decoded Binary values point into the shared
 * message instead of copying.
 */
#include "VOZ/RecordCodec.h"

#include <array>
#include <bit>
#include <concepts>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "MsgpackSupport.h"

namespace VOZ {

namespace {

// Every value travels as [tag, payload]; a record payload is [type key, map] and a record array
// payload is [type key, [map...]].
constexpr uint32_t kTaggedValueSize = 2;

uint32_t WireLength(size_t length) {
  // Throws instead of truncating, because msgpack headers hold 32-bit lengths; AppendRecord
  // catches the throw and rolls back.
  if (length > std::numeric_limits<uint32_t>::max()) throw std::length_error("too long to encode");
  return static_cast<uint32_t>(length);
}

class Encoder {
 public:
  Encoder(std::vector<unsigned char>& bytes, std::vector<Splice>* splices)
      : sink_{bytes}, packer_(sink_), splices_(splices) {}

  void PutRecord(const Parameters& record) {
    packer_.pack_map(WireLength(record.GetCount()));
    for (const auto& [key, value] : record.GetEntries()) {
      Put(key);
      packer_.pack_array(kTaggedValueSize);
      // The tag is the variant index, so reordering ParameterValue's alternatives changes the wire
      // format.
      packer_.pack(value.index());
      std::visit([this](const auto& payload) { Put(payload); }, value);
    }
  }

 private:
  template <std::integral T>
  void Put(T value) {
    packer_.pack(value);
  }
  // msgpack-cxx packs integral floats as integers, which would lose the declared type and the
  // sign of zero, so floats are written in their IEEE form.
  void Put(float value) { PutFloat<uint32_t>(0xca, value); }
  // 0xca and 0xcb are msgpack's float 32 and float 64 markers; PutFloat writes the bits after
  // them.
  void Put(double value) { PutFloat<uint64_t>(0xcb, value); }
  void Put(const std::string& value) {
    packer_.pack_str(WireLength(value.size()));
    packer_.pack_str_body(value.data(), WireLength(value.size()));
  }
  void Put(const std::vector<uint8_t>& value) { PutBin(value.data(), value.size()); }
  void Put(const Vorn::Binary& value) {
    // Small buffers are copied inline, and so is every buffer when no splice list is given.
    if (!splices_ || value.GetSize() < kSpliceThreshold)
      return PutBin(value.GetData(), value.GetSize());
    packer_.pack_bin(WireLength(value.GetSize()));
    // Only the bin header is written. The splice keeps the offset just past that header, where the
    // body's bytes belong for the frame to be complete msgpack.
    splices_->push_back({sink_.bytes.size(), value});
  }
  template <typename T>
  void Put(const std::vector<T>& values) {
    packer_.pack_array(WireLength(values.size()));
    for (const auto& value : values) Put(value);
  }
  template <typename Record>
  void PutTypedRecord(const std::string& typeKey, const Record& record) {
    packer_.pack_array(kTaggedValueSize);
    Put(typeKey);
    Put(record);
  }
  void Put(const RecordValue& value) { PutTypedRecord(value.typeKey, value.record); }
  void Put(const RecordArrayValue& value) { PutTypedRecord(value.typeKey, value.records); }
  void Put(const std::shared_ptr<const Parameters>& record) {
    // Counts record levels, not msgpack levels; past kMaxRecordDepth the throw aborts the whole
    // append.
    if (depth_ == kMaxRecordDepth) throw std::length_error("records nested too deep");
    ++depth_;
    PutRecord(*record);
    --depth_;
  }
  template <typename Bits, typename Float>
  void PutFloat(unsigned char marker, Float value) {
    const auto bits = std::bit_cast<Bits>(value);
    std::array<unsigned char, 1 + sizeof(Bits)> bytes{marker};
    for (size_t index = 1; index < bytes.size(); ++index) {
      // Writes the most significant byte first: 1.0f, whose bits are 0x3f800000, becomes ca 3f 80
      // 00 00.
      bytes[index] = static_cast<unsigned char>(bits >> (8 * (bytes.size() - 1 - index)));
    }
    sink_.bytes.insert(sink_.bytes.end(), bytes.begin(), bytes.end());
  }
  void PutBin(const unsigned char* data, size_t size) {
    packer_.pack_bin(WireLength(size));
    packer_.pack_bin_body(reinterpret_cast<const char*>(data), WireLength(size));
  }

  Vorn::ByteSink sink_;
  msgpack::packer<Vorn::ByteSink> packer_;
  std::vector<Splice>* const splices_;
  int depth_ = 0;
};

// What an entry takes besides the bytes of its key, strings and buffers: headers, the tag and a
// scalar or a short array.
constexpr size_t kEntryOverhead = 24;

// The bytes of the buffers, strings and byte arrays of record and of the records it nests, which
// make up nearly all of a large encoding, and each entry's overhead; without the buffers left out
// when `splicing`.
size_t SizeHint(const Parameters& record, bool splicing, int depth = 0) {
  // Past the depth where the encoder refuses, the hint stops counting; the encoding fails there
  // anyway.
  if (depth > kMaxRecordDepth) return 0;
  size_t bulk = 0;
  for (const auto& [key, value] : record.GetEntries()) {
    bulk += kEntryOverhead + key.size();
    std::visit(
        [&](const auto& payload) {
          using T = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<T, Vorn::Binary>) {
            // Mirrors Encoder::Put(Binary): spliced buffers are not in the bytes, so they take no
            // room.
            if (!splicing || payload.GetSize() < kSpliceThreshold) bulk += payload.GetSize();
          } else if constexpr (std::is_same_v<T, std::string> ||
                               std::is_same_v<T, std::vector<uint8_t>>) {
            bulk += payload.size();
          } else if constexpr (std::is_same_v<T, RecordValue>) {
            if (payload.record) bulk += SizeHint(*payload.record, splicing, depth + 1);
          } else if constexpr (std::is_same_v<T, RecordArrayValue>) {
            for (const auto& nested : payload.records) {
              if (nested) bulk += SizeHint(*nested, splicing, depth + 1);
            }
          }
        },
        value);
  }
  return bulk;
}

// Each Get accepts only the exact msgpack shape Encoder produces for that type.
class Decoder {
 public:
  explicit Decoder(std::shared_ptr<const std::vector<unsigned char>> message)
      : message_(std::move(message)) {}

  bool GetRecord(const msgpack::object& object, Parameters& record) {
    if (object.type != msgpack::type::MAP) return false;
    std::vector<Parameters::Entry> entries;
    entries.reserve(object.via.map.size);
    for (const auto& [key, value] : std::span(object.via.map.ptr, object.via.map.size)) {
      Parameters::Entry& entry = entries.emplace_back();
      // A failing entry ends the decode at once, and the partly filled entries are discarded.
      if (!Get(key, entry.first) || !GetTagged(value, entry.second)) return false;
    }
    // The record is filled only through Assign, which may refuse the entries as a whole.
    return SUCCEEDED(record.Assign(std::move(entries)));
  }

 private:
  static bool IsPair(const msgpack::object& object) {
    return object.type == msgpack::type::ARRAY && object.via.array.size == kTaggedValueSize;
  }

  bool GetTagged(const msgpack::object& object, ParameterValue& value) {
    if (!IsPair(object)) return false;
    const msgpack::object& tag = object.via.array.ptr[0];
    if (tag.type != msgpack::type::POSITIVE_INTEGER ||
        tag.via.u64 >= std::variant_size_v<ParameterValue>) {
      return false;
    }
    return GetByTag(tag.via.u64, object.via.array.ptr[1], value,
                    std::make_index_sequence<std::variant_size_v<ParameterValue>>());
  }

  template <size_t... Tag>
  bool GetByTag(uint64_t tag, const msgpack::object& payload, ParameterValue& value,
                std::index_sequence<Tag...>) {
    using Getter = bool (Decoder::*)(const msgpack::object&, ParameterValue&);
    // One member pointer per alternative, built once per instantiation, so tag t reaches
    // GetAlternative<t> in constant time.
    static constexpr std::array<Getter, sizeof...(Tag)> getters{&Decoder::GetAlternative<Tag>...};
    return (this->*getters[tag])(payload, value);
  }

  template <size_t Tag>
  bool GetAlternative(const msgpack::object& payload, ParameterValue& value) {
    // Decodes into a local first, so value stays as it was when the payload does not match.
    std::variant_alternative_t<Tag, ParameterValue> decoded{};
    if (!Get(payload, decoded)) return false;
    value.emplace<Tag>(std::move(decoded));
    return true;
  }

  template <Vorn::MsgpackScalar T>
  bool Get(const msgpack::object& object, T& value) {
    return Vorn::ReadScalar(object, value);
  }
  bool Get(const msgpack::object& object, float& value) {
    if (object.type != msgpack::type::FLOAT32) return false;
    // msgpack-cxx keeps a float 32 in via.f64; narrowing it back is exact because the value was
    // widened from a float.
    value = static_cast<float>(object.via.f64);
    return true;
  }
  bool Get(const msgpack::object& object, double& value) {
    if (object.type != msgpack::type::FLOAT64) return false;
    value = object.via.f64;
    return true;
  }
  bool Get(const msgpack::object& object, std::vector<uint8_t>& value) {
    if (object.type != msgpack::type::BIN) return false;
    const auto* first = reinterpret_cast<const uint8_t*>(object.via.bin.ptr);
    value.assign(first, first + object.via.bin.size);
    return true;
  }
  // Every bin is unpacked by reference, so its bytes lie inside the message.
  bool Get(const msgpack::object& object, Vorn::Binary& value) {
    if (object.type != msgpack::type::BIN) return false;
    // The Binary shares ownership of message_, so its bytes stay valid after the decoder and the
    // unpacked handle are gone.
    value = Vorn::Binary(message_, reinterpret_cast<const unsigned char*>(object.via.bin.ptr),
                         object.via.bin.size);
    return true;
  }
  template <typename T>
  bool Get(const msgpack::object& object, std::vector<T>& values) {
    if (object.type != msgpack::type::ARRAY) return false;
    // LimitsFor bounds the array size, so this resize can never ask for more elements than the
    // message has bytes.
    values.resize(object.via.array.size);
    for (uint32_t index = 0; index < object.via.array.size; ++index) {
      if (!Get(object.via.array.ptr[index], values[index])) return false;
    }
    return true;
  }
  template <typename Record>
  bool GetTypedRecord(const msgpack::object& object, std::string& typeKey, Record& record) {
    return IsPair(object) && Get(object.via.array.ptr[0], typeKey) &&
           Get(object.via.array.ptr[1], record);
  }
  bool Get(const msgpack::object& object, RecordValue& value) {
    return GetTypedRecord(object, value.typeKey, value.record);
  }
  bool Get(const msgpack::object& object, RecordArrayValue& value) {
    return GetTypedRecord(object, value.typeKey, value.records);
  }
  bool Get(const msgpack::object& object, std::shared_ptr<const Parameters>& record) {
    // Mirrors the encoder's depth limit, so a deeply nested message fails here instead of
    // recursing further.
    if (depth_ == kMaxRecordDepth) return false;
    ++depth_;
    auto nested = std::make_shared<Parameters>();
    const bool decoded = GetRecord(object, *nested);
    --depth_;
    record = std::move(nested);
    return decoded;
  }

  std::shared_ptr<const std::vector<unsigned char>> message_;
  int depth_ = 0;
};

// Sizes are bounded by the message itself, so a short message cannot make msgpack allocate room
// for elements it does not contain. A record level takes at most four msgpack levels (value pair,
// record pair, array of records, map) above the top map, and the deepest values two more.
msgpack::unpack_limit LimitsFor(size_t messageSize) {
  constexpr size_t kMaxMsgpackDepth = 4 * kMaxRecordDepth + 3;
  // The arguments are, in order, array, map, str, bin, ext and depth limits. A map pair takes at
  // least two bytes, hence half the size for maps, and ext is refused outright. With
  // kMaxRecordDepth d, the msgpack depth may reach 4d + 3.
  return msgpack::unpack_limit(messageSize, messageSize / 2, messageSize, messageSize, 0,
                               kMaxMsgpackDepth);
}

}  // namespace

std::vector<unsigned char> EncodeRecord(const Parameters& record) {
  std::vector<unsigned char> bytes;
  // An empty record still encodes as one byte (0x80), so an empty result can only mean failure.
  if (FAILED(AppendRecord(record, bytes))) return {};
  return bytes;
}

size_t EncodedSizeHint(const Parameters& record, bool splicing) {
  // The 8 bytes cover the top map's header, which takes at most five.
  return SizeHint(record, splicing) + 8;
}

// Room is made once: a frame's bytes are copied once, not again at every growth.
HRESULT AppendRecord(const Parameters& record, std::vector<unsigned char>& bytes,
                     std::vector<Splice>* splices) {
  const size_t before = bytes.size();
  // Remembered so that a throw can restore both vectors to what the caller already had, keeping
  // earlier frames intact.
  const size_t splicesBefore = splices ? splices->size() : 0;
  try {
    // Passing whether a splice list exists makes the hint count large buffers exactly as the
    // encoder will choose.
    bytes.reserve(before + EncodedSizeHint(record, splices != nullptr));
    Encoder(bytes, splices).PutRecord(record);
    return S_OK;
  } catch (const std::exception&) {
    bytes.resize(before);
    if (splices) splices->resize(splicesBefore);
    return E_INVALIDARG;
  }
}

HRESULT DecodeRecord(std::shared_ptr<const std::vector<unsigned char>> message, Parameters& out) {
  if (!message) return E_INVALIDARG;
  const size_t size = message->size();
  return DecodeRecord(std::move(message), 0, size, out);
}

HRESULT DecodeRecord(std::shared_ptr<const std::vector<unsigned char>> message, size_t offset,
                     size_t size, Parameters& out) {
  // Written as size > size() - offset so that offset + size cannot overflow.
  if (!message || offset > message->size() || size > message->size() - offset) {
    return E_INVALIDARG;
  }
  try {
    const auto* data = reinterpret_cast<const char*>(message->data() + offset);
    size_t parsed = 0;
    const msgpack::object_handle handle =
        msgpack::unpack(data, size, parsed, Vorn::ReferenceEverything, nullptr, LimitsFor(size));
    Parameters decoded;
    // Trailing bytes after the record make the frame invalid, as does any shape the encoder would
    // not produce.
    if (parsed != size || !Decoder(message).GetRecord(handle.get(), decoded)) return E_INVALIDARG;
    // out changes only on success.
    out = std::move(decoded);
    return S_OK;
  } catch (const std::exception&) {
    // msgpack::unpack throws on malformed input and on exceeded limits; both become E_INVALIDARG.
    return E_INVALIDARG;
  }
}

}  // namespace VOZ
