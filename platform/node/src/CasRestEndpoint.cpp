/*
 * Serves the CAS REST paths over HTTP. It validates service tickets with GET /validate, creates a
 * ticket-granting ticket with POST /v1/tickets, and issues a service ticket with POST
 * /v1/tickets/<ticket>, all through LoginService. Every reply is plain text and honours the
 * request's keep-alive.
 */
#include "CasRestEndpoint.h"

#include <string_view>

#include "FormEncoding.h"

namespace Vorn {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kTickets = "/v1/tickets";
constexpr std::string_view kValidate = "/validate";

HttpResponse Reply(const HttpRequest& request, http::status status, std::string body = {}) {
  HttpResponse response(status, request.version());
  response.set(http::field::content_type, "text/plain");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

// Drops any query, so "/validate?ticket=x" compares as "/validate".
std::string_view PathOf(const HttpRequest& request) {
  const std::string_view target(request.target().data(), request.target().size());
  return target.substr(0, target.find('?'));
}

}  // namespace

bool IsLoginRequest(const HttpRequest& request) {
  const std::string_view path = PathOf(request);
  // The trailing slash keeps a path such as "/v1/ticketsX" from being taken for a ticket path.
  return path == kValidate || path == kTickets || path.starts_with(std::string(kTickets) + "/");
}

HttpResponse AnswerLoginRequest(const HttpRequest& request, LoginService& login, bool secure,
                                const std::string& address) {
  const std::string_view path = PathOf(request);
  if (path == kValidate) {
    if (request.method() != http::verb::get)
      return Reply(request, http::status::method_not_allowed);
    const std::string_view target(request.target().data(), request.target().size());
    const size_t query = target.find('?');
    // A target without '?' decodes as an empty form, so both fields read as empty strings.
    auto fields = DecodeForm(query == std::string_view::npos ? "" : target.substr(query + 1));
    const bool valid = login.ValidateServiceTicket(fields["ticket"], fields["service"]);
    // CAS 1.0 validation answer: "yes" or "no", followed by an empty line.
    return Reply(request, http::status::ok, valid ? "yes\n\n" : "no\n\n");
  }
  if (request.method() != http::verb::post) return Reply(request, http::status::method_not_allowed);
  auto fields = DecodeForm(request.body());
  if (path == kTickets) {
    std::string ticket;
    const HRESULT loggedIn =
        login.CreateTicketGrantingTicket(fields["username"], fields["password"], ticket, address);
    // kBackedOff is checked before FAILED so that throttling answers 429 and not 401.
    if (loggedIn == LoginService::kBackedOff) {
      return Reply(request, http::status::too_many_requests);
    }
    if (FAILED(loggedIn)) return Reply(request, http::status::unauthorized);
    HttpResponse response = Reply(request, http::status::created);
    // The Location repeats the Host the client used, so the URL points back through the same name
    // and port. The scheme follows secure.
    const std::string_view host(request[http::field::host].data(),
                                request[http::field::host].size());
    response.set(http::field::location, std::string(secure ? "https://" : "http://") +
                                            std::string(host) + std::string(kTickets) + "/" +
                                            ticket);
    return response;
  }
  // Reaching here means the path is "/v1/tickets/<ticket>". The segment is decoded as a form
  // value, so a badly encoded ticket finds no "t" and answers 404, like an unknown one.
  const auto granting = DecodeForm("t=" + std::string(path.substr(kTickets.size() + 1)));
  const auto found = granting.find("t");
  std::string ticket;
  if (found == granting.end() ||
      FAILED(login.CreateServiceTicket(found->second, fields["service"], ticket))) {
    return Reply(request, http::status::not_found);
  }
  return Reply(request, http::status::ok, ticket);
}

}  // namespace Vorn
