/*
 * Tests for EncodeMessage and DecodeMessage. Each message kind is encoded and decoded back, and
 * the result is compared with Message's equality. Decoded buffers are checked to point into the
 * received bytes rather than copies. Records that are too deep or too large must be refused on
 * encoding, and large buffers must be spliced out of EncodedMessage. Hand-packed msgpack is used
 * to check that malformed, truncated and oversized input fails without touching the output.
 * Encoded shares its bytes through a shared pointer because DecodeMessage takes them that way.
 */
#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VOZ/RecordCodec.h"
#include "Vorn/Binary.h"
#include "Vorn/MessageCodec.h"

namespace {

using Vorn::DecodeMessage;
using Vorn::EncodeMessage;
using Vorn::Message;
using Vorn::MessageKind;
using Bytes = std::vector<unsigned char>;
using Packer = msgpack::packer<msgpack::sbuffer>;

// Covers a string, a negative int32, a buffer and a nested record holding a double array, so each
// round trip checks every one of these value types and one level of nesting.
VOZ::Parameters SampleRecord() {
  VOZ::Parameters nested;
  nested.WriteDoubleArray("eye", {0.0, -1.5, 2.25});
  VOZ::Parameters record;
  record.WriteString("pickingMode", "visu_mode");
  record.WriteInt32("objectType", -3);
  // The length 6 is passed explicitly because the literal begins with a NUL byte, so it cannot be
  // measured as a C string.
  record.WriteBuffer("frame", Vorn::Binary::Copy("\x00\xFFjpeg", 6));
  record.WriteParameters("camera", nested);
  return record;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. On failure the test
// goes on with whatever bytes were written.
std::shared_ptr<const Bytes> Encoded(const Message& message) {
  auto bytes = std::make_shared<Bytes>();
  EXPECT_EQ(EncodeMessage(message, *bytes), S_OK);
  return bytes;
}

// name becomes the suffix of the generated test name through the lambda at the end of the
// instantiation.
struct RoundTripCase {
  std::string name;
  Message message;
};

class NodeMessageRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(NodeMessageRoundTripTest, DecodesWhatWasEncoded) {
  Message decoded;
  // The decoded message is compared whole, so any field that the codec drops or alters for this
  // kind fails the test.
  ASSERT_EQ(DecodeMessage(Encoded(GetParam().message), decoded), S_OK);
  EXPECT_EQ(decoded, GetParam().message);
}

// Each case sets only the fields its kind carries and leaves the rest default. UINT64_MAX checks
// the full width of the node id, and version -2 checks that a signed value survives.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, NodeMessageRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Select",
                      {.kind = MessageKind::Select,
                       .id = 1,
                       .serverName = "RenderServer",
                       .identifier = "session-7",
                       .poolName = "QuentarNativeClientPoolName",
                       .canDisconnectFromHypervisor = true}},
        RoundTripCase{
            "SelectAnswer",
            {.kind = MessageKind::SelectAnswer, .id = 2, .nodeId = UINT64_MAX, .succeeded = true}},
        RoundTripCase{"Call",
                      {.kind = MessageKind::Call,
                       .id = 3,
                       .nodeId = 9,
                       .function = "streamingSetCamera",
                       .version = -2,
                       .record = SampleRecord()}},
        RoundTripCase{"Answer", {.kind = MessageKind::Answer, .id = 4, .record = SampleRecord()}},
        RoundTripCase{
            "Subscribe",
            {.kind = MessageKind::Subscribe, .id = 5, .nodeId = 9, .topic = "StreamingEvent"}},
        RoundTripCase{"Unsubscribe", {.kind = MessageKind::Unsubscribe, .id = 5}},
        RoundTripCase{"Publish", {.kind = MessageKind::Publish, .id = 5, .record = SampleRecord()}},
        RoundTripCase{"Grant", {.kind = MessageKind::Grant, .serviceTicket = "ST-1-abc"}}),
    [](const auto& testCase) { return testCase.param.name; });

// Decoding is expected not to copy buffers. The frame read back must lie entirely within
// [bytes->data(), bytes->data() + bytes->size()].
TEST(NodeMessageCodecTest, DecodedBuffersShareTheReceivedBytes) {
  const auto bytes = Encoded({.kind = MessageKind::Publish, .id = 1, .record = SampleRecord()});
  Message decoded;
  ASSERT_EQ(DecodeMessage(bytes, decoded), S_OK);
  Vorn::Binary frame;
  ASSERT_EQ(decoded.record.ReadBuffer("frame", frame), S_OK);
  EXPECT_GE(frame.GetData(), bytes->data());
  EXPECT_LE(frame.GetData() + frame.GetSize(), bytes->data() + bytes->size());
}

// Each pass wraps the previous record once, and there are kMaxRecordDepth + 1 passes. With a
// maximum of 2, for example, three wrappers sit around an empty record, one more level than
// allowed.
TEST(NodeMessageCodecTest, RefusesToEncodeWhatTheOtherEndWouldReject) {
  VOZ::Parameters tooDeep;
  for (int depth = 0; depth <= VOZ::kMaxRecordDepth; ++depth) {
    VOZ::Parameters outer;
    outer.WriteParameters("inner", tooDeep);
    tooDeep = outer;
  }
  // The buffer alone is kMaxMessageSize bytes, so any framing pushes the message over the maximum.
  const auto large = std::make_shared<Bytes>(Vorn::kMaxMessageSize);
  VOZ::Parameters tooLarge;
  tooLarge.WriteBuffer("frame", Vorn::Binary(large, large->data(), large->size()));
  for (const VOZ::Parameters& record : {tooDeep, tooLarge}) {
    // The output is prefilled so that a failing encoder is seen to clear it, not merely to leave
    // it as it was.
    Bytes bytes{1, 2, 3};
    EXPECT_EQ(EncodeMessage({.kind = MessageKind::Publish, .record = record}, bytes), E_INVALIDARG);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(NodeMessageCodec, LargeBuffersAreSplicedInAsTheyGoOut) {
  // The top-level buffer is three bytes over kSpliceThreshold and the nested one is exactly at it.
  // Both are spliced while SampleRecord's 6-byte frame stays inline, which gives the two splices
  // expected below and shows that the threshold is inclusive.
  const Bytes pixels(VOZ::kSpliceThreshold + 3, 0x5A);
  VOZ::Parameters nested;
  nested.WriteBuffer("depth", Vorn::Binary::Copy(pixels.data(), VOZ::kSpliceThreshold));
  VOZ::Parameters record = SampleRecord();
  record.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
  record.WriteParameters("extra", nested);
  const Message message{.kind = MessageKind::Publish, .id = 4, .record = record};

  Vorn::EncodedMessage spliced;
  ASSERT_EQ(EncodeMessage(message, spliced), S_OK);
  EXPECT_EQ(spliced.splices.size(), 2u) << "the small buffer stays in";
  // The inline part is under the threshold, which shows that no spliced payload was copied into
  // it.
  EXPECT_LT(spliced.bytes.size(), VOZ::kSpliceThreshold);
  // Size is read before Flatten, because Flatten consumes the rvalue message.
  const size_t size = spliced.Size();
  const Bytes flat = std::move(spliced).Flatten();
  EXPECT_EQ(flat.size(), size);
  // Flattening must give byte for byte what the contiguous EncodeMessage overload writes.
  EXPECT_EQ(flat, *Encoded(message)) << "the same bytes on the wire";

  const auto large = std::make_shared<Bytes>(Vorn::kMaxMessageSize);
  VOZ::Parameters tooLarge;
  tooLarge.WriteBuffer("frame", Vorn::Binary(large, large->data(), large->size()));
  Vorn::EncodedMessage refused;
  // A refused spliced encoding leaves both the inline bytes and the splice list empty.
  EXPECT_EQ(EncodeMessage({.kind = MessageKind::Publish, .record = tooLarge}, refused),
            E_INVALIDARG);
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_TRUE(refused.splices.empty());
}

struct MalformedCase {
  std::string name;
  std::function<void(Packer&)> pack;
};

// Writes a msgpack bin header followed by its body. Sizes are narrowed to uint32_t, the width the
// packer takes.
void PackBin(Packer& packer, const Bytes& bytes) {
  packer.pack_bin(static_cast<uint32_t>(bytes.size()));
  packer.pack_bin_body(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size()));
}

// An Answer is [kind, id, succeeded, record]; each case breaks one thing about it.
void PackAnswer(Packer& packer, uint32_t size = 4) {
  // The declared array length may differ from the four elements always written. A size of 3 leaves
  // the record as bytes after the array, and a size of 5 expects one more element from the caller.
  packer.pack_array(size);
  packer.pack(uint8_t{3});
  packer.pack(uint64_t{8});
  packer.pack(true);
  PackBin(packer, VOZ::EncodeRecord(SampleRecord()));
}

class NodeMessageRejectsTest : public ::testing::TestWithParam<MalformedCase> {};

// The sentinel is a Grant with its own ticket, so any partial write into out before the failure
// would make it differ.
TEST_P(NodeMessageRejectsTest, FailsAndLeavesTheOutputUntouched) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  GetParam().pack(packer);
  const Message sentinel{.kind = MessageKind::Grant, .serviceTicket = "untouched"};
  Message out = sentinel;
  EXPECT_EQ(DecodeMessage(
                std::make_shared<const Bytes>(buffer.data(), buffer.data() + buffer.size()), out),
            E_INVALIDARG);
  EXPECT_EQ(out, sentinel);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, NodeMessageRejectsTest,
    ::testing::Values(MalformedCase{"Nothing", [](Packer&) {}},
                      MalformedCase{"NotAnArray", [](Packer& packer) { packer.pack(uint8_t{3}); }},
                      MalformedCase{"EmptyArray", [](Packer& packer) { packer.pack_array(0); }},
                      MalformedCase{"UnknownKind",
                                    [](Packer& packer) {
                                      packer.pack_array(2);
                                      // A kind value that the decoder does not know, in an
                                      // otherwise well-formed two-element array.
                                      packer.pack(uint8_t{8});
                                      packer.pack(uint64_t{1});
                                    }},
                      MalformedCase{"KindBeyondItsByte",
                                    [](Packer& packer) {
                                      packer.pack_array(2);
                                      // 256 + 5 = 261 does not fit in a byte. Narrowed to a byte
                                      // it would read as 5, so the decoder has to range-check the
                                      // value rather than cast it.
                                      packer.pack(uint64_t{256 + 5});
                                      packer.pack(uint64_t{1});
                                    }},
                      MalformedCase{"KindAsText",
                                    [](Packer& packer) {
                                      packer.pack_array(2);
                                      // The kind must be an integer; its name as a string is
                                      // refused.
                                      packer.pack(std::string("Unsubscribe"));
                                      packer.pack(uint64_t{1});
                                    }},
                      MalformedCase{"MissingField", [](Packer& packer) { PackAnswer(packer, 3); }},
                      MalformedCase{"ExtraField",
                                    [](Packer& packer) {
                                      // Declares five elements, which PackAnswer's four and this
                                      // extra one fill.
                                      PackAnswer(packer, 5);
                                      packer.pack(uint64_t{0});
                                    }},
                      MalformedCase{"NegativeId",
                                    [](Packer& packer) {
                                      packer.pack_array(2);
                                      packer.pack(uint8_t{5});
                                      // A negative id must be refused, not converted to an
                                      // unsigned 64-bit value, where -1 would become 2^64 - 1.
                                      packer.pack(int64_t{-1});
                                    }},
                      MalformedCase{"FlagAsNumber",
                                    [](Packer& packer) {
                                      packer.pack_array(4);
                                      packer.pack(uint8_t{3});
                                      packer.pack(uint64_t{8});
                                      // The succeeded flag is packed as the integer 1 and must not
                                      // be accepted as a boolean.
                                      packer.pack(uint8_t{1});
                                      PackBin(packer, VOZ::EncodeRecord(SampleRecord()));
                                    }},
                      MalformedCase{"RecordAsMap",
                                    [](Packer& packer) {
                                      packer.pack_array(3);
                                      packer.pack(uint8_t{6});
                                      packer.pack(uint64_t{8});
                                      // The record field must be bin; an empty map in its place is
                                      // refused.
                                      packer.pack_map(0);
                                    }},
                      MalformedCase{"RecordNotARecord",
                                    [](Packer& packer) {
                                      packer.pack_array(3);
                                      packer.pack(uint8_t{6});
                                      packer.pack(uint64_t{8});
                                      // A well-formed bin whose bytes the record decoder must
                                      // reject.
                                      PackBin(packer, {0x91, 0x01});
                                    }},
                      MalformedCase{"VersionBeyondInt32",
                                    [](Packer& packer) {
                                      packer.pack_array(6);
                                      packer.pack(uint8_t{2});
                                      packer.pack(uint64_t{1});
                                      packer.pack(uint64_t{9});
                                      packer.pack(std::string("f"));
                                      // 1 << 31 = 2147483648, one above INT32_MAX, so the version
                                      // cannot be narrowed into an int32.
                                      packer.pack(uint64_t{1} << 31);
                                      PackBin(packer, VOZ::EncodeRecord(SampleRecord()));
                                    }},
                      MalformedCase{"NestedArrayField",
                                    [](Packer& packer) {
                                      packer.pack_array(2);
                                      packer.pack(uint8_t{5});
                                      // A field that is itself an array, where a scalar is
                                      // expected.
                                      packer.pack_array(1);
                                      packer.pack(uint64_t{1});
                                    }},
                      MalformedCase{"TrailingBytes",
                                    [](Packer& packer) {
                                      PackAnswer(packer);
                                      // A complete, valid Answer followed by one stray byte: all
                                      // input must be consumed.
                                      packer.pack(uint8_t{0});
                                    }}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(NodeMessageCodecTest, EveryTruncationOfAMessageFails) {
  const auto whole = Encoded({.kind = MessageKind::Call,
                              .id = 3,
                              .nodeId = 9,
                              .function = "getImage",
                              .version = 1,
                              .record = SampleRecord()});
  // Every strict prefix, from zero bytes up to one short of the whole, must fail. The prefix size
  // is streamed so that a failure names it.
  for (size_t size = 0; size < whole->size(); ++size) {
    Message out;
    EXPECT_EQ(
        DecodeMessage(std::make_shared<const Bytes>(whole->begin(), whole->begin() + size), out),
        E_INVALIDARG)
        << size;
  }
}

// Appends straight into the message, which is too large for needless copies.
struct AppendingSink {
  // Supplies the write(const char*, size_t) that msgpack's packer calls on its stream.
  Bytes& bytes;
  void write(const char* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
};

// Packed by hand: the encoder refuses to make a message above the maximum.
std::shared_ptr<const Bytes> PublicationWithBuffer(size_t bufferSize) {
  const auto buffer = std::make_shared<Bytes>(bufferSize);
  VOZ::Parameters record;
  record.WriteBuffer("frame", Vorn::Binary(buffer, buffer->data(), buffer->size()));
  const Bytes encodedRecord = VOZ::EncodeRecord(record);
  auto message = std::make_shared<Bytes>();
  // The 16 extra bytes are room for the array, kind, id and bin headers, so the large vector is
  // not reallocated while packing.
  message->reserve(encodedRecord.size() + 16);
  AppendingSink sink{*message};
  msgpack::packer<AppendingSink> packer(sink);
  // A three-element Publish array of kind, id and record bin. Its size is not checked on this
  // side.
  packer.pack_array(3);
  packer.pack(static_cast<uint8_t>(MessageKind::Publish));
  packer.pack(uint64_t{1});
  packer.pack_bin(static_cast<uint32_t>(encodedRecord.size()));
  packer.pack_bin_body(reinterpret_cast<const char*>(encodedRecord.data()),
                       static_cast<uint32_t>(encodedRecord.size()));
  return message;
}

TEST(NodeMessageCodecTest, AcceptsMessagesUpToTheMaximumSizeOnly) {
  // More than the message and record framing around the buffer.
  constexpr size_t kFraming = 64;
  // The buffer is 64 bytes under the maximum, so the whole message fits. The ASSERTs below check
  // that assumption about the framing before the decoder is judged.
  const auto largest = PublicationWithBuffer(Vorn::kMaxMessageSize - kFraming);
  // The buffer alone equals the maximum, so the framing makes the message larger than
  // kMaxMessageSize.
  const auto tooLarge = PublicationWithBuffer(Vorn::kMaxMessageSize);
  ASSERT_LE(largest->size(), Vorn::kMaxMessageSize);
  ASSERT_GT(tooLarge->size(), Vorn::kMaxMessageSize);
  Message out;
  EXPECT_EQ(DecodeMessage(largest, out), S_OK);
  EXPECT_EQ(DecodeMessage(tooLarge, out), E_INVALIDARG);
}

}  // namespace
