#pragma once

#include <string>

#include "Vorn/ServiceListener.h"

namespace TestSupport {

// A throwaway certificate authority and a server certificate that it signed for "localhost",
// the test hosts "render-krostream.localhost" and "render-iam.localhost", and 127.0.0.1, made as
// the rendering service makes its own. Made once per process in a temporary folder, which goes at
// exit; keys never leave it.
struct TestCertificates {
  std::string authorityFile;
  std::string chainFile;
  std::string keyFile;

  Vorn::ServiceListener::Identity Identity() const { return {chainFile, keyFile}; }
};

const TestCertificates& Certificates();

// Lets every context and login session of this process, and of the processes it starts, trust the
// test authority ($VORN_CA_FILE).
void TrustTestAuthority();

}  // namespace TestSupport
