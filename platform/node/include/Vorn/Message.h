#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "VOZ/Parameters.h"

namespace Vorn {

// Largest encoded message that either end sends or accepts.
inline constexpr size_t kMaxMessageSize = size_t{64} << 20;

// How a publication reaches a subscriber whose connection is behind.
enum class Delivery : uint8_t {
  Every,  // each record, in order, however long the queue
  // A record waiting in a connection's queue makes way for a newer one of the same subscription,
  // and the connection lets go of the record's sent token as soon as it takes it: a subscriber
  // that reads slowly, or not at all, gets the newest record when it can, costs one or two
  // records of memory, and never holds the publisher back. For independent pictures, never for
  // a stream whose records build on each other.
  LatestWins,
};

// What a message asks or tells. The value is the message's first element on the wire: append new
// kinds, never renumber.
enum class MessageKind : uint8_t {
  Select,        // client to hypervisor: which node serves this server name and identifier?
  SelectAnswer,  // hypervisor to client
  Call,          // client to node, through the hypervisor
  Answer,        // node to client
  Subscribe,     // client to node
  Unsubscribe,   // client to node
  Publish,       // node to each subscriber
  Grant,         // client to hypervisor: a service ticket
  Register,      // node server of another process to hypervisor: serve me; a SelectAnswer answers
  NodePublish,   // node server of another process to hypervisor: a record for a topic's subscribers
};

// One message of the node protocol. Each kind carries only the fields marked with it; the others
// keep their defaults and do not travel. Every field has a default, so that a designated
// initializer names only the fields of its kind.
struct Message {
  MessageKind kind = MessageKind::Select;
  // Pairs a request with its answer (Select, SelectAnswer, Call, Answer) or names a subscription
  // (Subscribe, Unsubscribe, Publish).
  uint64_t id = 0;
  // The target (Call, Subscribe), the node selected or registered (SelectAnswer) or the publisher
  // (NodePublish).
  uint64_t nodeId = 0;
  std::string serverName{};                  // Select, Register
  std::string identifier{};                  // Select, Register
  std::string poolName{};                    // Select: the pool of the asking client node
  bool canDisconnectFromHypervisor = false;  // Select
  std::string function{};                    // Call
  int32_t version = 0;                       // Call
  std::string topic{};                       // Subscribe, NodePublish
  bool succeeded = false;                    // SelectAnswer, Answer
  VOZ::Parameters record{};     // Call, Answer, Publish, NodePublish; the error of a SelectAnswer
  std::string serviceTicket{};  // Grant
  // Not encoded. Whoever sends the message holds a copy until its connection has taken it off the
  // queue (written it, handed it to the in-process peer, or dropped it when closing); the last copy
  // to go tells the publisher (NodeServer::Publish). Copies of a message share it.
  std::shared_ptr<void> sentToken{};
  // Not encoded. Publish: how the connection queues it.
  Delivery delivery = Delivery::Every;

  bool operator==(const Message&) const = default;
};

}  // namespace Vorn
