/*
 * A process-wide free list of byte vectors, kept for their capacity. Take hands out the most
 * recently given spare, or an empty vector; Give keeps a vector only if it is large enough and the
 * total stays under the cap. Share wraps a vector so that releasing its last reference gives it
 * back here. One mutex guards the spares and their running total.
 */
#include "ByteBufferPool.h"

#include <mutex>
#include <utility>

namespace Vorn::ByteBufferPool {

namespace {

// 64 KiB: a vector with less capacity than this is freed rather than kept.
constexpr size_t kWorthKeeping = size_t{64} << 10;
// 96 MiB cap on the summed capacity of kept spares; with 95.5 MiB kept, a 1 MiB vector given back
// is freed instead.
constexpr size_t kMostKept = size_t{96} << 20;

struct Pool {
  std::mutex mutex;
  std::vector<std::vector<unsigned char>> spares;
  size_t kept = 0;
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: buffers may come back during exit
  return *pool;
}

}  // namespace

std::vector<unsigned char> Take() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (pool.spares.empty()) return {};
  std::vector<unsigned char> bytes = std::move(pool.spares.back());
  pool.spares.pop_back();
  // kept tracks capacity, not size, matching what Give added for this vector.
  pool.kept -= bytes.capacity();
  return bytes;
}

void Give(std::vector<unsigned char> bytes) {
  if (bytes.capacity() < kWorthKeeping) return;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (pool.kept + bytes.capacity() > kMostKept) return;
  pool.kept += bytes.capacity();
  pool.spares.push_back(std::move(bytes));
}

std::shared_ptr<const std::vector<unsigned char>> Share(std::vector<unsigned char> bytes) {
  return std::shared_ptr<const std::vector<unsigned char>>(
      new std::vector<unsigned char>(std::move(bytes)),
      [](const std::vector<unsigned char>* shared) {
        // The deleter owns the vector, so casting away const to move its storage into the pool is
        // sound; the emptied vector object is then deleted.
        auto* owned = const_cast<std::vector<unsigned char>*>(shared);
        Give(std::move(*owned));
        delete owned;
      });
}

}  // namespace Vorn::ByteBufferPool
