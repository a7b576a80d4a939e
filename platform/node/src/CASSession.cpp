#include "Vorn/CASSession.h"

#include "LoginClient.h"

namespace Vorn {

bool CASSession::HasTGC(std::string& ticket) const {
  if (_TicketGrantingTicket.empty()) return false;
  ticket = _TicketGrantingTicket;
  return true;
}

HRESULT CASSession::GetServiceTicket(const std::string& service, std::string& ticket) {
  if (_TicketGrantingTicket.empty()) {
    const HRESULT loggedIn = LoginClient::RequestTicketGrantingTicket(_LoginURL, _Login, _Password,
                                                                      _TicketGrantingTicket);
    if (FAILED(loggedIn)) {
      _TicketGrantingTicket.clear();
      return loggedIn;
    }
  }
  const HRESULT result =
      LoginClient::RequestServiceTicket(_LoginURL, _TicketGrantingTicket, service, ticket);
  // A ticket-granting ticket the service no longer knows is useless: log in again next time.
  if (FAILED(result)) _TicketGrantingTicket.clear();
  return result;
}

}  // namespace Vorn
