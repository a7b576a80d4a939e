#pragma once

#include <functional>
#include <string>

#include "KROResult.h"

namespace Vorn {

// What a node provider answers: S_OK once it served the node asked for, otherwise a failure whose
// status and readable message the selection's error record carries.
struct NodeProvision {
  HRESULT result = E_FAIL;
  std::string status{};
  std::string errorMessage{};
};

// Asked when a selection names a node that is not served. It may create and AddNode a node server
// for (serverName, identifier) and answer S_OK; the selection then finds it. Otherwise it answers a
// failure with a status and a readable message, which the selection's error record carries.
using NodeProvider =
    std::function<NodeProvision(const std::string& serverName, const std::string& identifier)>;

}  // namespace Vorn
