#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "Vorn/LoginService.h"

namespace Vorn {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Whether a request is one of the login service's: under "/v1/tickets" or "/validate".
bool IsLoginRequest(const HttpRequest& request);

// Answers a CAS REST request with login (the requests that LoginClient makes): 201 with the
// ticket-granting ticket in the Location, 200 with a service ticket or a validation, 401 for
// refused credentials, 429 while the user or the client's address backs off after failures, 404
// for an unknown ticket-granting ticket, 400 or 405 for anything else. address is the client's.
// Responses never echo a password.
HttpResponse AnswerLoginRequest(const HttpRequest& request, LoginService& login, bool secure,
                                const std::string& address);

}  // namespace Vorn
