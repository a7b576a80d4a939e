#pragma once

namespace Vorn {

// How a client node behaves towards the hypervisor; sent when the node selects.
class NodeSettings {
 public:
  // Whether the node may carry on across the loss of its connection to the hypervisor: its
  // subscriptions are then made again, at once, on a new connection that the context opens, so
  // that a stream resumes by itself; calls pending at the loss still fail ("ConnectionLost").
  // A node that may not (the default) loses its subscriptions with the connection.
  void SetCanDisconnectFromHypervisor(bool canDisconnect) { canDisconnect_ = canDisconnect; }
  bool GetCanDisconnectFromHypervisor() const { return canDisconnect_; }

 private:
  bool canDisconnect_ = false;
};

}  // namespace Vorn
