#pragma once

#include <string>
#include <vector>

namespace Service {

// The TLS identity of a service that was given none: a local certificate authority and a server
// certificate it signed for the names the service answers to, made with OpenSSL on first run in
// a state folder and reused afterwards. Clients trust the authority (VORN_CA_FILE).
struct ServiceCertificate {
  std::string authorityFile;  // PEM: the authority's certificate
  std::string chainFile;      // PEM: the server's certificate
  std::string keyFile;        // PEM: the server's private key, readable by its owner only
  bool created = false;       // made now rather than found
};

// hostNames: DNS names and IPv4 addresses the certificate must cover. A folder that holds
// certificates for other names, or a set that no longer works (a key that is not the
// certificate's, an expired or foreign certificate), gets new ones. Safe to call from several
// processes on one folder at once. False with a readable reason in error.
bool EnsureServiceCertificate(const std::string& folder, const std::vector<std::string>& hostNames,
                              ServiceCertificate& out, std::string& error);

}  // namespace Service
