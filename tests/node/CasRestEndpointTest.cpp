// The CAS REST answers of the login service, request by request.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "CasRestEndpoint.h"
#include "FastLogin.h"

namespace {

namespace http = boost::beast::http;

// One login attempt: the password sent, the client address given to the endpoint, and the HTTP
// status expected.
struct Login {
  const char* password;
  const char* address;
  http::status expected;
};

Vorn::HttpResponse PostLogin(Vorn::LoginService& login, const Login& attempt) {
  // 11 is Beast's encoding of HTTP/1.1.
  Vorn::HttpRequest request(http::verb::post, "/v1/tickets", 11);
  request.set(http::field::host, "render-iam.localhost:1");
  // A form body. prepare_payload sets Content-Length from it.
  request.body() = std::string("username=alice&password=") + attempt.password;
  request.prepare_payload();
  // The address is passed as the client's, so the endpoint can back off that address.
  return Vorn::AnswerLoginRequest(request, login, true, attempt.address);
}

// 401 for a wrong password, 429 once alice or the address backs off, whatever the password.
TEST(CasRestEndpointTest, RepeatedFailuresAreAnsweredTooManyRequests) {
  Vorn::LoginService login(TestSupport::FastLogin());
  ASSERT_EQ(login.AddUser("alice", "right"), S_OK);
  // Five wrong passwords back the user off. Even the right password is then refused with 429, both
  // from the same address and from a second one.
  const std::vector<Login> attempts{
      {"right", "10.0.0.1", http::status::created},
      {"wrong", "10.0.0.1", http::status::unauthorized},
      {"wrong", "10.0.0.1", http::status::unauthorized},
      {"wrong", "10.0.0.1", http::status::unauthorized},
      {"wrong", "10.0.0.1", http::status::unauthorized},
      {"wrong", "10.0.0.1", http::status::unauthorized},
      {"right", "10.0.0.1", http::status::too_many_requests},
      {"right", "10.0.0.2", http::status::too_many_requests},
  };
  for (const Login& attempt : attempts) {
    const Vorn::HttpResponse response = PostLogin(login, attempt);
    EXPECT_EQ(response.result(), attempt.expected) << attempt.password << " " << attempt.address;
    // No response, refused or not, echoes the password sent.
    EXPECT_EQ(response.body().find(attempt.password), std::string::npos);
  }
}

}  // namespace
