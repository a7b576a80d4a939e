#pragma once

#include <memory>
#include <vector>

namespace Vorn::ByteBufferPool {

// Byte vectors that keep their room from one message to the next, process-wide: a frame's worth
// of memory is then not mapped, faulted in and given back for every frame sent or received.
// Small vectors are not worth keeping, and the pool keeps a bounded number of bytes.

// A vector with the room of one given back, if any; its size and contents are left over.
std::vector<unsigned char> Take();
void Give(std::vector<unsigned char> bytes);
// Shares bytes with whoever reads them; when the last reader lets go, they come back here.
std::shared_ptr<const std::vector<unsigned char>> Share(std::vector<unsigned char> bytes);

}  // namespace Vorn::ByteBufferPool
