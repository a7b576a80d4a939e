/*
 * Gives users a node server whose state lives in a shared NodeServerCore, which hosts reach
 * through their own references; most methods forward to it. The server is served by one host at a
 * time: the destructor and JoinHypervisor first remove it from its current host and leave any
 * remote hypervisor.
 */
#include "Vorn/NodeServer.h"

#include <utility>

#include "NodeServerCore.h"
#include "RemoteNodeLink.h"
#include "TlsLayer.h"

namespace Vorn {

NodeServer::NodeServer(std::string serverName, std::string identifier)
    : core_(std::make_shared<NodeServerCore>(std::move(serverName), std::move(identifier))) {}

NodeServer::~NodeServer() {
  if (const auto host = core_->GetLink().first) host->RemoveNode(*core_);
  LeaveRemoteHypervisor();
  // The worker stops only after the host and the remote link have let go.
  core_->Stop();
}

HRESULT NodeServer::JoinHypervisor(const std::string& url, const std::string& caFile,
                                   std::chrono::milliseconds timeout) {
  if (const auto host = core_->GetLink().first) host->RemoveNode(*core_);
  LeaveRemoteHypervisor();
  return RemoteNodeLink::Join(url,
                              caFile.empty() ? CertificateAuthorityFileFromEnvironment() : caFile,
                              timeout, core_, remote_);
}

void NodeServer::LeaveRemoteHypervisor() {
  // remote_ is null when never joined or already left, and the reset makes a second call do
  // nothing.
  if (remote_) remote_->Leave();
  remote_.reset();
}

void NodeServer::RegisterFunction(const std::string& function, int version, Handler handler) {
  core_->RegisterFunction(function, version, std::move(handler));
}

void NodeServer::SetFallbackHandler(Handler handler) {
  core_->SetFallbackHandler(std::move(handler));
}

void NodeServer::Publish(const std::string& topic, const VOZ::Parameters& record,
                         std::function<void()> onSent, Delivery delivery) {
  core_->Publish(topic, record, std::move(onSent), delivery);
}

size_t NodeServer::GetSubscriberCount(const std::string& topic) const {
  return core_->GetSubscriberCount(topic);
}

const std::string& NodeServer::GetServerName() const {
  return core_->GetServerName();
}

const std::string& NodeServer::GetIdentifier() const {
  return core_->GetIdentifier();
}

}  // namespace Vorn
