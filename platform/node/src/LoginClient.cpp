/*
 * Each call first looks for a LoginService registered in this process under exactly loginURL and
 * uses it directly. Only when none is found does it make the CAS REST request over HTTPS, with a
 * 30-second timeout. Post reduces each HTTPS exchange to one of three results: E_FAIL when no
 * answer comes, E_ACCESSDENIED for any status outside 2xx, and S_OK otherwise.
 */
#include "LoginClient.h"

#include <chrono>

#include "FormEncoding.h"
#include "HttpsClient.h"
#include "Vorn/LoginService.h"

namespace Vorn::LoginClient {

namespace {

constexpr std::chrono::seconds kLoginTimeout(30);

std::string TicketsURL(std::string loginURL) {
  while (loginURL.ends_with('/')) loginURL.pop_back();
  return loginURL + "/v1/tickets";
}

HRESULT Post(const std::string& url, const std::string& form, HttpsResponse& response) {
  const HRESULT sent = HttpsRequest(true, url, form, kLoginTimeout, response);
  if (FAILED(sent)) return E_FAIL;
  return response.status >= 200 && response.status < 300 ? S_OK : E_ACCESSDENIED;
}

}  // namespace

HRESULT RequestTicketGrantingTicket(const std::string& loginURL, const std::string& login,
                                    const std::string& password,
                                    std::string& ticketGrantingTicket) {
  HRESULT result = E_FAIL;
  const bool inProcess = LoginService::WithInProcess(loginURL, [&](LoginService& service) {
    result = service.CreateTicketGrantingTicket(login, password, ticketGrantingTicket);
    // A login that is backing off is reported as a plain refusal, so callers cannot tell
    // throttling from a wrong password.
    if (result == LoginService::kBackedOff) result = E_ACCESSDENIED;
  });
  if (inProcess) return result;
  HttpsResponse response;
  const std::string form =
      "username=" + EncodeFormField(login) + "&password=" + EncodeFormField(password);
  if (const HRESULT posted = Post(TicketsURL(loginURL), form, response); FAILED(posted)) {
    return posted;
  }
  // The ticket is whatever follows the last slash of Location: ".../v1/tickets/abc" gives "abc".
  // Three cases yield E_FAIL: a 2xx status other than 201, a Location with no slash, or one that
  // ends in a slash.
  const size_t slash = response.location.rfind('/');
  if (response.status != 201 || slash == std::string::npos ||
      slash + 1 == response.location.size()) {
    return E_FAIL;
  }
  ticketGrantingTicket = response.location.substr(slash + 1);
  return S_OK;
}

HRESULT RequestServiceTicket(const std::string& loginURL, const std::string& ticketGrantingTicket,
                             const std::string& service, std::string& serviceTicket) {
  HRESULT result = E_FAIL;
  const bool inProcess = LoginService::WithInProcess(loginURL, [&](LoginService& login) {
    result = login.CreateServiceTicket(ticketGrantingTicket, service, serviceTicket);
  });
  if (inProcess) return result;
  HttpsResponse response;
  // The ticket-granting ticket becomes a path segment, so it is form-encoded before being
  // appended.
  const std::string url = TicketsURL(loginURL) + "/" + EncodeFormField(ticketGrantingTicket);
  if (const HRESULT posted = Post(url, "service=" + EncodeFormField(service), response);
      FAILED(posted)) {
    return posted;
  }
  // The whole body is taken as the ticket, with no trimming; an empty 2xx body counts as no
  // answer.
  if (response.body.empty()) return E_FAIL;
  serviceTicket = response.body;
  return S_OK;
}

bool ValidateServiceTicket(const std::string& loginURL, const std::string& serviceTicket,
                           const std::string& service) {
  bool valid = false;
  const bool inProcess = LoginService::WithInProcess(loginURL, [&](LoginService& login) {
    valid = login.ValidateServiceTicket(serviceTicket, service);
  });
  if (inProcess) return valid;
  // The URL is trimmed the same way as in TicketsURL, but it targets /validate and is sent as a
  // GET with an empty body.
  std::string url = loginURL;
  while (url.ends_with('/')) url.pop_back();
  url +=
      "/validate?service=" + EncodeFormField(service) + "&ticket=" + EncodeFormField(serviceTicket);
  HttpsResponse response;
  // A ticket is valid only when the request succeeds, the status is exactly 200 and the body
  // begins with "yes" and a newline. Anything else reads as invalid, including a service that
  // cannot be reached.
  return SUCCEEDED(HttpsRequest(false, url, "", kLoginTimeout, response)) &&
         response.status == 200 && response.body.starts_with("yes\n");
}

}  // namespace Vorn::LoginClient
