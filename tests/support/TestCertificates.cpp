/*
 * Creates a throwaway certificate authority, chain and key once per process, using the service's
 * own EnsureServiceCertificate, in a fresh temporary folder that is removed at exit.
 * TrustTestAuthority exports the authority file through $VORN_CA_FILE, and does so only once.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ServiceCertificate.h"

namespace TestSupport {

namespace {

TestCertificates MakeCertificates() {
  char folder[] = "/tmp/krostream-certificates-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("test certificates: no folder");
  // Held in a static so that the captureless lambda handed to atexit can reach the folder name,
  // since atexit needs a plain function pointer.
  static const std::string made = folder;
  std::atexit([] { std::filesystem::remove_all(made); });
  Service::ServiceCertificate certificate;
  std::string error;
  if (!Service::EnsureServiceCertificate(
          made, {"localhost", "render-krostream.localhost", "render-iam.localhost", "127.0.0.1"},
          certificate, error)) {
    throw std::runtime_error("test certificates: " + error);
  }
  return {certificate.authorityFile, certificate.chainFile, certificate.keyFile};
}

}  // namespace

const TestCertificates& Certificates() {
  static const TestCertificates certificates = MakeCertificates();
  return certificates;
}

void TrustTestAuthority() {
  static const bool trusted = [] {
    return setenv("VORN_CA_FILE", Certificates().authorityFile.c_str(), 1) == 0;
  }();
  (void)trusted;
}

}  // namespace TestSupport
