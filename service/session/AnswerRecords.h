#pragma once

#include <map>
#include <string>
#include <vector>

#include "VOZ/Parameters.h"
#include "render/ViewCamera.h"
#include "session/RequestReader.h"

namespace Service {

// Typed objects in the records the service answers, in the forms the clients read.
void WriteCamera(VOZ::Parameters& answer, const std::string& key, const ViewCamera& camera);
void WriteRepPath(VOZ::Parameters& answer, const std::string& key, const RepPath& path);
void WriteRepPaths(VOZ::Parameters& answer, const std::string& key,
                   const std::vector<RepPath>& paths);
// An array of plain "Parameters" records, each {"key", "value"}.
void WriteKeyValues(VOZ::Parameters& answer, const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace Service
