#include "Vorn/Context.h"

#include "HypervisorConnection.h"
#include "InProcessRegistry.h"
#include "IoThread.h"
#include "JSON/JOStream.h"
#include "NetworkConnector.h"
#include "Vorn/Trace.h"

namespace Vorn {

Context::Context(const std::string& url, bool needsGrant, GrantingHandler handler)
    : url_(url),
      needsGrant_(needsGrant),
      grantingHandler_(std::move(handler)),
      io_(std::make_unique<IoThread>()),
      certificateAuthorityFile_(CertificateAuthorityFileFromEnvironment()) {}

// The connection closes while the I/O thread still runs, since its ends post there.
Context::~Context() {
  std::shared_ptr<HypervisorConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection.swap(connection_);
  }
  if (connection) connection->Close("the context was destroyed");
}

const std::string& Context::GetUrl() const {
  return url_;
}

bool Context::NeedsGrant() const {
  return needsGrant_;
}

void Context::SetCallTimeout(std::chrono::milliseconds timeout) {
  callTimeout_ = timeout;
}

std::chrono::milliseconds Context::GetCallTimeout() const {
  return callTimeout_;
}

void Context::SetCertificateAuthorityFile(const std::string& file) {
  std::lock_guard lock(mutex_);
  certificateAuthorityFile_ = file;
}

// Under the lock, so that nodes asking at once share the one new connection.
HRESULT Context::Connect(std::shared_ptr<HypervisorConnection>& connection) {
  std::lock_guard lock(mutex_);
  // An existing connection is reused only while open; a closed one is replaced by a fresh one.
  if (!connection_ || !connection_->IsOpen()) {
    // A hypervisor registered in this process under url_ is preferred; the network is tried only
    // when none answers.
    std::shared_ptr<Transport> transport = InProcessRegistry::Connect(url_, io_->GetExecutor());
    if (!transport) {
      if (const HRESULT opened = OpenNetworkTransport(transport); FAILED(opened)) return opened;
    }
    connection_ = HypervisorConnection::Open(std::move(transport), url_);
  }
  connection = connection_;
  return S_OK;
}

HRESULT Context::OpenNetworkTransport(std::shared_ptr<Transport>& transport) {
  std::shared_ptr<TlsContext> tls;
  // The default reason covers a failure to load the CA file; ConnectWebSocket may replace it with
  // its own.
  std::string reason = "cannot read the certificate authorities of " + certificateAuthorityFile_;
  HRESULT result = MakeClientTlsContext(certificateAuthorityFile_, tls);
  if (SUCCEEDED(result)) {
    // The call timeout also bounds opening the connection.
    result = ConnectWebSocket(url_, io_->GetExecutor(), tls, GetCallTimeout(), transport, reason);
  }
  if (FAILED(result)) {
    JSON::JOStream context;
    context.Add("url", url_);
    Trace trace("Vorn", "Connect", context);
    trace.Warning("Network", reason);
    trace.End(result);
  }
  return result;
}

HRESULT Context::ObtainGrant(std::string& ticket) const {
  if (!grantingHandler_) return E_ACCESSDENIED;
  std::string service;
  // The service name filled in by the handler is not used here.
  return grantingHandler_(Granting(url_), service, ticket);
}

uint64_t Context::NewMessageId() {
  // Post-increment: the first id handed out is nextMessageId_'s starting value.
  return nextMessageId_++;
}

}  // namespace Vorn
