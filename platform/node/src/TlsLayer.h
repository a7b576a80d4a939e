#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <memory>
#include <string>

#include "KROResult.h"
#include "TcpLayer.h"

namespace Vorn {

// The TLS layer, over the TCP layer that it owns.
using TlsStream = boost::beast::ssl_stream<TcpStream>;
using TlsContext = boost::asio::ssl::context;

// The environment variable naming a PEM file of certificate authorities trusted besides the
// system's, for contexts that were given none.
inline constexpr char kCertificateAuthorityVariable[] = "VORN_CA_FILE";

// Verifies peers against the system's store and, when caFile is not empty, the authorities in
// that PEM file. TLS 1.2 at least. E_INVALIDARG when caFile cannot be read.
HRESULT MakeClientTlsContext(const std::string& caFile, std::shared_ptr<TlsContext>& context);
// Presents the certificate chain and private key of these PEM files.
HRESULT MakeServerTlsContext(const std::string& certificateChainFile,
                             const std::string& privateKeyFile,
                             std::shared_ptr<TlsContext>& context);

// The file a context trusts when none is set on it: $VORN_CA_FILE, or empty.
std::string CertificateAuthorityFileFromEnvironment();

// Names host to the server (SNI) and accepts only a certificate valid for host.
bool ExpectServer(TlsStream& stream, const std::string& host);

}  // namespace Vorn
