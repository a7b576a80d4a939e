#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "VOZ/Parameters.h"
#include "Vorn/Message.h"

namespace Vorn {

class NodeServerCore;

// Whoever serves a node server: a hypervisor of this process, or the link to a hypervisor of
// another process. Knows the node by the id it gave it.
class NodeHost {
 public:
  virtual ~NodeHost() = default;
  // Lets go of sentToken, and of every copy it hands on, once the record has left this process or
  // been dropped (see Message::sentToken).
  virtual void Publish(uint64_t nodeId, const std::string& topic, const VOZ::Parameters& record,
                       std::shared_ptr<void> sentToken, Delivery delivery) = 0;
  virtual size_t CountSubscribers(uint64_t nodeId, const std::string& topic) const = 0;
  // The node is no longer served: its subscriptions end, its unanswered calls fail.
  virtual void RemoveNode(const NodeServerCore& node) = 0;
};

}  // namespace Vorn
