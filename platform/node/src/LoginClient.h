#pragma once

#include <string>

#include "KROResult.h"

namespace Vorn::LoginClient {

// The client side of the CAS REST protocol, with the login service at loginURL: the one
// listening in this process at that exact URL if there is one (LoginService::ListenInProcess),
// otherwise over HTTPS. Results: E_ACCESSDENIED when the service refuses, E_FAIL when no login
// service answers.

// POST {loginURL}/v1/tickets with username and password: 201, the ticket-granting ticket at the
// end of the Location.
HRESULT RequestTicketGrantingTicket(const std::string& loginURL, const std::string& login,
                                    const std::string& password, std::string& ticketGrantingTicket);
// POST {loginURL}/v1/tickets/{ticket-granting ticket} with service: 200, the service ticket.
HRESULT RequestServiceTicket(const std::string& loginURL, const std::string& ticketGrantingTicket,
                             const std::string& service, std::string& serviceTicket);
// GET {loginURL}/validate?service=…&ticket=…: "yes" or "no" on the first line. A service ticket
// is good once.
bool ValidateServiceTicket(const std::string& loginURL, const std::string& serviceTicket,
                           const std::string& service);

}  // namespace Vorn::LoginClient
