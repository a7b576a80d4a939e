#pragma once

#include <boost/asio/buffer.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Vorn {

// Lets a message be read straight into the vector that is then delivered, as an Asio dynamic
// buffer (version 1) of at most maxSize bytes. Room the vector had is used as it is; only growth
// is zero-filled, so a recycled vector takes a frame of the same size without touching its bytes
// twice.
class VectorInbox {
 public:
  using const_buffers_type = boost::asio::const_buffer;
  using mutable_buffers_type = boost::asio::mutable_buffer;

  VectorInbox(std::vector<unsigned char>& bytes, size_t maxSize)
      : bytes_(bytes), maxSize_(maxSize) {}

  size_t size() const { return used_; }
  size_t max_size() const { return maxSize_; }
  size_t capacity() const { return std::max(bytes_.size(), bytes_.capacity()); }
  const_buffers_type data() const { return {bytes_.data(), used_}; }
  mutable_buffers_type prepare(size_t size) {
    if (bytes_.size() < used_ + size) bytes_.resize(used_ + size);
    prepared_ = size;
    return {bytes_.data() + used_, size};
  }
  void commit(size_t size) {
    used_ += std::min(size, prepared_);
    prepared_ = 0;
  }
  void consume(size_t size) {
    size = std::min(size, used_);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size));
    used_ -= size;
  }
  // The vector holding exactly what was committed.
  std::vector<unsigned char> Take() {
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<unsigned char>& bytes_;
  const size_t maxSize_;
  size_t used_ = 0;
  size_t prepared_ = 0;
};

}  // namespace Vorn
