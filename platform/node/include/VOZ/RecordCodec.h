#pragma once

#include <memory>
#include <vector>

#include "KROResult.h"
#include "VOZ/Parameters.h"
#include "Vorn/Binary.h"

namespace VOZ {

// Deepest nesting of records a decoded or encoded record may have.
inline constexpr int kMaxRecordDepth = 32;

// Encodes a record as msgpack, each value tagged with its type. Returns an empty vector (never a
// valid encoding) when the record cannot be encoded: a string, buffer or array longer than
// 2^32 - 1, or records nested deeper than kMaxRecordDepth.
std::vector<unsigned char> EncodeRecord(const Parameters& record);
// A buffer left out of an encoding, to be sent from where it lies: its bytes belong right before
// the encoding's byte at `offset` (at the end when `offset` is the encoding's size).
struct Splice {
  size_t offset;
  Vorn::Binary data;
};
// Buffers at least this large are left out of an encoding that takes splices: copying them would
// cost more than sending them from where they are.
inline constexpr size_t kSpliceThreshold = 64 * 1024;

// Room that the encoding of record is expected to take, buffers left out when `splicing`: enough
// for common records, so that an encoder reserves once instead of growing as it goes.
size_t EncodedSizeHint(const Parameters& record, bool splicing);

// The same encoding appended to bytes, so that a message holding a record is written in one pass.
// With `splices`, large buffers are left out and listed there instead, their msgpack headers in
// place. E_INVALIDARG, with bytes and splices as they were, when the record cannot be encoded.
HRESULT AppendRecord(const Parameters& record, std::vector<unsigned char>& bytes,
                     std::vector<Splice>* splices = nullptr);

// Decodes a record made by EncodeRecord. Decoded buffers point into message and keep it alive.
// Any malformed input is E_INVALIDARG and leaves out untouched.
HRESULT DecodeRecord(std::shared_ptr<const std::vector<unsigned char>> message, Parameters& out);

// Decodes the record encoded in the size bytes at offset of message, such as a record nested in a
// larger message. Bounds outside message are E_INVALIDARG.
HRESULT DecodeRecord(std::shared_ptr<const std::vector<unsigned char>> message, size_t offset,
                     size_t size, Parameters& out);

}  // namespace VOZ
