/*
 * Builds the OpenSSL contexts for client and server connections, both limited to TLS 1.2 or later,
 * and sets a client stream's expected server name. When a context cannot be built, E_INVALIDARG is
 * returned and the output pointer is left as it was.
 */
#include "TlsLayer.h"

#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/ssl.h>

#include <cstdlib>

namespace Vorn {

namespace ssl = boost::asio::ssl;

HRESULT MakeClientTlsContext(const std::string& caFile, std::shared_ptr<TlsContext>& context) {
  auto made = std::make_shared<TlsContext>(TlsContext::tls_client);
  boost::system::error_code error;
  made->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  made->set_default_verify_paths(error);  // a machine without a store still trusts caFile
  // load_verify_file returns a nonzero error code on failure; an empty caFile skips the load, so
  // only the system store is trusted.
  if (!caFile.empty() && made->load_verify_file(caFile, error)) return E_INVALIDARG;
  made->set_verify_mode(ssl::verify_peer);
  context = std::move(made);
  return S_OK;
}

HRESULT MakeServerTlsContext(const std::string& certificateChainFile,
                             const std::string& privateKeyFile,
                             std::shared_ptr<TlsContext>& context) {
  auto made = std::make_shared<TlsContext>(TlsContext::tls_server);
  boost::system::error_code error;
  made->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  if (made->use_certificate_chain_file(certificateChainFile, error) ||
      made->use_private_key_file(privateKeyFile, TlsContext::pem, error)) {
    return E_INVALIDARG;
  }
  context = std::move(made);
  return S_OK;
}

std::string CertificateAuthorityFileFromEnvironment() {
  const char* file = std::getenv(kCertificateAuthorityVariable);
  // An unset variable gives the empty string, which MakeClientTlsContext treats as no extra file.
  return file ? file : "";
}

bool ExpectServer(TlsStream& stream, const std::string& host) {
  // What the SSL_set_tlsext_host_name macro does, without its C cast.
  if (!SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                const_cast<char*>(host.c_str()))) {
    return false;
  }
  // The verify callback checks the certificate's names against host; with verify_peer set on the
  // context, a mismatch fails the handshake.
  stream.set_verify_callback(ssl::host_name_verification(host));
  return true;
}

}  // namespace Vorn
