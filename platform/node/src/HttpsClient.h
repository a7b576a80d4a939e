#pragma once

#include <chrono>
#include <string>

#include "KROResult.h"

namespace Vorn {

struct HttpsResponse {
  unsigned status = 0;
  std::string body;
  std::string location;
};

// One HTTPS request, run on the calling thread, which it blocks no longer than timeout. The
// server's certificate is checked as a context checks it: the system's store and $VORN_CA_FILE.
// A POST carries formBody as application/x-www-form-urlencoded. Results: E_INVALIDARG for a URL
// that is not https://, E_HOST_UNREACHABLE, E_UNTRUSTED_SERVER or E_ABORT as for a connection.
HRESULT HttpsRequest(bool post, const std::string& url, const std::string& formBody,
                     std::chrono::milliseconds timeout, HttpsResponse& response);

}  // namespace Vorn
