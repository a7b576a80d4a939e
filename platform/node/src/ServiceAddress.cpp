/*
 * Parses ws, wss, http and https URLs into a secure flag, host, port and request target, and
 * builds a Host header back from them. Plain schemes are accepted only for loopback hosts, judged
 * by name or by the parsed IP address.
 */
#include "ServiceAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace Vorn {

namespace {

struct Scheme {
  std::string_view prefix;
  bool secure;
  uint16_t defaultPort;
};

constexpr Scheme kSchemes[] = {
    {"wss://", true, 443}, {"https://", true, 443}, {"ws://", false, 80}, {"http://", false, 80}};

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string ServiceAddress::HostHeader() const {
  const bool defaultPort = port == (secure ? 443 : 80);
  // IPv6 literals need brackets: host "::1" on port 8080 gives "[::1]:8080", while "example.org"
  // on its scheme's default port gives just the name.
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return defaultPort ? name : name + ":" + std::to_string(port);
}

bool IsLoopbackHost(const std::string& host) {
  // Names are compared as given; any name other than localhost forms is not resolved and counts as
  // remote.
  if (host == "localhost" || EndsWith(host, ".localhost")) return true;
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  return !error && address.is_loopback();
}

HRESULT ParseServiceAddress(const std::string& url, ServiceAddress& address) {
  std::string_view rest(url);
  const Scheme* scheme = nullptr;
  for (const Scheme& candidate : kSchemes) {
    if (rest.starts_with(candidate.prefix)) scheme = &candidate;
  }
  if (!scheme) return E_INVALIDARG;
  rest.remove_prefix(scheme->prefix.size());
  const size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  std::string target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (target.front() == '?') target.insert(0, "/");

  ServiceAddress parsed{.secure = scheme->secure, .port = scheme->defaultPort};
  std::string_view portPart;         // ":port" or empty
  if (authority.starts_with('[')) {  // [::1]:port
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return E_INVALIDARG;
    parsed.host = authority.substr(1, close - 1);
    portPart = authority.substr(close + 1);
  } else {
    const size_t colon = std::min(authority.find(':'), authority.size());
    parsed.host = authority.substr(0, colon);
    portPart = authority.substr(colon);
  }
  // An '@' would mean user information, which is refused instead of parsed.
  if (parsed.host.empty() || parsed.host.find('@') != std::string::npos) return E_INVALIDARG;
  if (!portPart.empty()) {
    if (!portPart.starts_with(':')) return E_INVALIDARG;
    const std::string_view digits = portPart.substr(1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Rejects "host:" with no digits, anything after the digits, 0, and values above 65535,
    // including values too large for unsigned.
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
      return E_INVALIDARG;
    }
    parsed.port = static_cast<uint16_t>(port);
  }
  // Plain text crosses no network: only this machine may be reached without TLS.
  if (!parsed.secure && !IsLoopbackHost(parsed.host)) return E_INVALIDARG;
  parsed.target = std::move(target);
  address = std::move(parsed);
  return S_OK;
}

}  // namespace Vorn
