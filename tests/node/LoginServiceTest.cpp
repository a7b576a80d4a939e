// The login service: its users file, the CAS REST protocol over HTTPS, and a hypervisor that
// serves only clients with a service ticket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FastLogin.h"
#include "ReceivedLog.h"
#include "ScriptedRenderingNode.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/CASSession.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"
#include "Vorn/Granting.h"
#include "Vorn/LoginService.h"

namespace {

using TestSupport::ScriptedRenderingNode;

// A well-formed hash whose password nobody knows, at the cost given.
std::string HashWithCost(const std::string& n) {
  // The fields are the scheme, the cost n, two 1s, a base64 salt, and a 44-character base64 hash.
  // The cases below accept cost 16 and refuse cost 15.
  return "scrypt$" + n + "$1$1$c2FsdHNhbHRzYWx0c2FsdA==$" + std::string(43, 'A') + "=";
}

struct UsersFileCase {
  std::string name;
  std::string after;  // the lines after alice's, whose password is "pa:ss word"
  HRESULT expected;
  // A substring the load error must contain; empty matches any error.
  std::string errorNames;
};

void PrintTo(const UsersFileCase& usersFile, std::ostream* out) {
  *out << usersFile.name;
}

class UsersFileTest : public ::testing::TestWithParam<UsersFileCase> {
 protected:
  // Each process gets its own file through its id, and every test removes it.
  void TearDown() override { std::filesystem::remove(path_); }
  const std::string path_ =
      std::filesystem::temp_directory_path() / ("krostream-users-" + std::to_string(getpid()));
};

// SaveUser writes the first user's line, and the case's lines are appended after it. A ticket for
// that user succeeds only if the load succeeded, so any bad later line rejects the good first line
// too.
TEST_P(UsersFileTest, AddsEveryUserOfAWellFormedFileOrNone) {
  std::string error;
  ASSERT_EQ(Vorn::LoginService::SaveUser(path_, "alice", "pa:ss word",
                                         TestSupport::kFastPasswordCost, error),
            S_OK)
      << error;
  std::ofstream(path_, std::ios::app) << GetParam().after;
  Vorn::LoginService login;
  EXPECT_EQ(login.LoadUsers(path_, error), GetParam().expected);
  EXPECT_NE(error.find(GetParam().errorNames), std::string::npos) << error;
  // The error must never quote the plain password of the "APlainPassword" case.
  EXPECT_EQ(error.find("plain-secret"), std::string::npos) << "a password is never told";
  std::string ticket;
  EXPECT_EQ(SUCCEEDED(login.CreateTicketGrantingTicket("alice", "pa:ss word", ticket)),
            GetParam().expected == S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UsersFileTest,
    ::testing::Values(
        UsersFileCase{"Users", "# team\r\n\nbob:" + HashWithCost("16") + "\r\n", S_OK, ""},
        UsersFileCase{"APlainPassword", "bob:plain-secret\n", E_INVALIDARG,
                      "line 2: \"bob\" has no password hash"},
        UsersFileCase{"ACostScryptRefuses", "bob:" + HashWithCost("15") + "\n", E_INVALIDARG,
                      "--add-user bob --users"},
        UsersFileCase{"ALineWithoutColon", "\nbob\n", E_INVALIDARG, "line 3: not"},
        UsersFileCase{"AnEmptyLogin", ":" + HashWithCost("16") + "\n", E_INVALIDARG, "line 2"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(UsersFileTest, AMissingFileIsRefused) {
  Vorn::LoginService login;
  std::string error;
  EXPECT_EQ(login.LoadUsers("/nonexistent/users", error), E_INVALIDARG);
  EXPECT_NE(error.find("/nonexistent/users"), std::string::npos) << error;
}

// Saving the same user twice leaves the comment and the other user's line untouched. The file
// keeps one line for that user, is readable and writable by its owner alone, and only the second
// password works.
TEST(SaveUserTest, ReplacesTheLineOfItsUserOnlyInAFileOfTheOwnerAlone) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("krostream-saved-" + std::to_string(getpid()));
  const std::string bob = "bob:" + HashWithCost("16");
  std::ofstream(path) << "# team\n" << bob << "\n";
  std::string error;
  for (const char* password : {"first", "second"}) {
    ASSERT_EQ(Vorn::LoginService::SaveUser(path, "alice", password, TestSupport::kFastPasswordCost,
                                           error),
              S_OK)
        << error;
  }
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# team");
  EXPECT_EQ(lines[1], bob);
  // rfind(..., 0) == 0 tests for a prefix.
  EXPECT_EQ(lines[2].rfind("alice:scrypt$16$1$1$", 0), 0u) << lines[2];
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  Vorn::LoginService login;
  ASSERT_EQ(login.LoadUsers(path, error), S_OK) << error;
  std::string ticket;
  EXPECT_EQ(login.CreateTicketGrantingTicket("alice", "first", ticket), E_ACCESSDENIED);
  EXPECT_EQ(login.CreateTicketGrantingTicket("alice", "second", ticket), S_OK);
  std::filesystem::remove(path);
}

TEST(SaveUserTest, RefusesLoginsALineCannotHold) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("krostream-refused-" + std::to_string(getpid()));
  // Empty, containing ':' or containing a newline: each is refused before the file is created.
  for (const char* login : {"", "a:b", "a\nb"}) {
    std::string error;
    EXPECT_EQ(
        Vorn::LoginService::SaveUser(path, login, "pw", TestSupport::kFastPasswordCost, error),
        E_INVALIDARG)
        << login;
    EXPECT_FALSE(std::filesystem::exists(path)) << login;
  }
}

// The kind, then 32 bytes in lower-case hex.
bool IsTicket(const std::string& ticket, const std::string& kind) {
  // The kind prefix, then exactly 64 characters, all lower-case hex.
  return ticket.size() == kind.size() + 64 && ticket.compare(0, kind.size(), kind) == 0 &&
         ticket.find_first_not_of("0123456789abcdef", kind.size()) == std::string::npos;
}

TEST(TicketTest, TicketsAreRandomHexAfterTheirKind) {
  Vorn::LoginService login(TestSupport::FastLogin());
  ASSERT_EQ(login.AddUser("alice", "pw"), S_OK);
  std::set<std::string> tickets;
  for (int round = 0; round < 2; ++round) {
    std::string granting;
    std::string service;
    ASSERT_EQ(login.CreateTicketGrantingTicket("alice", "pw", granting), S_OK);
    ASSERT_EQ(login.CreateServiceTicket(granting, "VIZURER", service), S_OK);
    EXPECT_TRUE(IsTicket(granting, "TGT-")) << granting;
    EXPECT_TRUE(IsTicket(service, "ST-")) << service;
    // Both tickets of the round go in. Four distinct tickets over two rounds means none repeated.
    tickets.insert({granting, service});
  }
  EXPECT_EQ(tickets.size(), 4u);
}

// A login service on a clock the test moves.
class LoginClockTest : public ::testing::Test {
 protected:
  // The clock reads now_, which tests move by hand. The test below shows `limit` capping both live
  // ticket-granting tickets and one ticket's service tickets at 3.
  Vorn::LoginService::Settings ClockSettings() {
    Vorn::LoginService::Settings settings = TestSupport::FastLogin();
    settings.clock = [this] { return now_; };
    settings.ticketGrantingTicketsPerUser = 2;
    settings.limit = 3;
    settings.longestBackOff = std::chrono::seconds(90);
    return settings;
  }
  void SetUp() override {
    for (const char* user : {"alice", "bob", "carol"})
      ASSERT_EQ(login_.AddUser(user, "right"), S_OK);
  }
  std::string LogIn(const char* user) {
    std::string ticket;
    EXPECT_EQ(login_.CreateTicketGrantingTicket(user, "right", ticket), S_OK);
    return ticket;
  }
  bool Buys(const std::string& ticketGrantingTicket) {
    std::string ticket;
    return SUCCEEDED(login_.CreateServiceTicket(ticketGrantingTicket, "VIZURER", ticket));
  }

  // Declared before login_, so it is initialised before login_ is built with a clock that reads
  // it.
  std::chrono::steady_clock::time_point now_;
  Vorn::LoginService login_{ClockSettings()};
};

TEST_F(LoginClockTest, ServiceTicketsLastAMinute) {
  const std::string granting = LogIn("alice");
  std::string kept;
  std::string late;
  // Two tickets, because each validation spends one.
  ASSERT_EQ(login_.CreateServiceTicket(granting, "VIZURER", kept), S_OK);
  ASSERT_EQ(login_.CreateServiceTicket(granting, "VIZURER", late), S_OK);
  now_ += std::chrono::seconds(59);
  EXPECT_TRUE(login_.ValidateServiceTicket(kept, "VIZURER"));
  // At exactly 60 s a ticket is refused.
  now_ += std::chrono::seconds(1);
  EXPECT_FALSE(login_.ValidateServiceTicket(late, "VIZURER"));
}

TEST_F(LoginClockTest, TicketGrantingTicketsLastEightHoursFromTheLogin) {
  const std::string granting = LogIn("alice");
  // At 8 h less one second the ticket still buys; at exactly 8 h it does not.
  now_ += std::chrono::hours(8) - std::chrono::seconds(1);
  EXPECT_TRUE(Buys(granting));
  now_ += std::chrono::seconds(1);
  EXPECT_FALSE(Buys(granting));
}

TEST_F(LoginClockTest, TheOldestTicketsMakeRoom) {
  const std::string first = LogIn("alice");
  const std::string second = LogIn("alice");
  // Two per user: the user's third login evicts the first.
  const std::string third = LogIn("alice");  // alice's first goes
  const std::string bob = LogIn("bob");
  // The fourth live ticket overall exceeds the limit of 3, so the oldest left, the first user's
  // second, goes.
  const std::string carol = LogIn("carol");  // the oldest of all, alice's second, goes
  EXPECT_FALSE(Buys(first));
  EXPECT_FALSE(Buys(second));
  for (const std::string& alive : {third, bob, carol}) EXPECT_TRUE(Buys(alive));

  // Four service tickets under a limit of 3 drop the earliest.
  std::vector<std::string> service(4);
  for (std::string& ticket : service)
    ASSERT_EQ(login_.CreateServiceTicket(third, "VIZURER", ticket), S_OK);
  EXPECT_FALSE(login_.ValidateServiceTicket(service[0], "VIZURER"));
  for (size_t kept = 1; kept < service.size(); ++kept) {
    EXPECT_TRUE(login_.ValidateServiceTicket(service[kept], "VIZURER"));
  }
}

TEST_F(LoginClockTest, AServiceTicketShownToAnotherServiceIsSpent) {
  std::string ticket;
  ASSERT_EQ(login_.CreateServiceTicket(LogIn("alice"), "VIZURER", ticket), S_OK);
  // Shown to the wrong service, the ticket is refused and spent, so its own service refuses it
  // too.
  EXPECT_FALSE(login_.ValidateServiceTicket(ticket, "OTHER"));
  EXPECT_FALSE(login_.ValidateServiceTicket(ticket, "VIZURER"));
}

struct Attempt {
  int secondsLater;
  const char* user;
  const char* password;
  const char* address;
  HRESULT expected;
};

struct ThrottleCase {
  std::string name;
  std::vector<Attempt> attempts;
};

void PrintTo(const ThrottleCase& throttle, std::ostream* out) {
  *out << throttle.name;
}

// Five failures (no more than 15 minutes apart) back off for 30 s, doubling up to the test's 90 s.
std::vector<Attempt> FiveFailures(const char* user, const char* address = "") {
  // All five fail at the same instant.
  return std::vector<Attempt>(5, Attempt{0, user, "wrong", address, E_ACCESSDENIED});
}

std::vector<Attempt> Then(std::vector<Attempt> attempts, std::initializer_list<Attempt> more) {
  attempts.insert(attempts.end(), more);
  return attempts;
}

// The result for a backed-off attempt, which the cases tell apart from E_ACCESSDENIED for a wrong
// password.
constexpr HRESULT kBackedOff = Vorn::LoginService::kBackedOff;

class LoginThrottleTest : public LoginClockTest,
                          public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(LoginThrottleTest, RepeatedFailuresBackOff) {
  for (const Attempt& attempt : GetParam().attempts) {
    // secondsLater adds to the previous attempt's time, so times accumulate.
    now_ += std::chrono::seconds(attempt.secondsLater);
    std::string ticket;
    EXPECT_EQ(
        login_.CreateTicketGrantingTicket(attempt.user, attempt.password, ticket, attempt.address),
        attempt.expected)
        << attempt.user << " " << attempt.password << " from '" << attempt.address << "' at "
        << std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
  }
}

// Traced: five failures at t = 0 back off 30 s, refusing at 0 and 29 and allowing at 30. A failure
// at 30 doubles the wait to 60: refused at 89, and a failure at 90 would make it 120, but it is
// capped at 90, so refused at 179 and allowed at 180. A fifth failure 900 s after the fourth
// starts nothing. One address failing five times over three users backs off that address alone for
// 30 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginThrottleTest,
    ::testing::Values(
        ThrottleCase{"FiveFailuresBackTheUserOff",
                     Then(FiveFailures("alice"), {{0, "alice", "right", "", kBackedOff},
                                                  {29, "alice", "right", "", kBackedOff},
                                                  {1, "alice", "right", "", S_OK}})},
        ThrottleCase{"TheBackOffDoublesUpToItsLongest",
                     Then(FiveFailures("alice"), {{30, "alice", "wrong", "", E_ACCESSDENIED},
                                                  {59, "alice", "right", "", kBackedOff},
                                                  {1, "alice", "wrong", "", E_ACCESSDENIED},
                                                  {89, "alice", "right", "", kBackedOff},
                                                  {1, "alice", "right", "", S_OK}})},
        ThrottleCase{"ASuccessForgetsTheFailures",
                     Then(std::vector<Attempt>(4, {0, "alice", "wrong", "", E_ACCESSDENIED}),
                          {{0, "alice", "right", "", S_OK},
                           {0, "alice", "wrong", "", E_ACCESSDENIED},
                           {0, "alice", "right", "", S_OK}})},
        ThrottleCase{
            "FailuresFarApartAreForgiven",
            Then(std::vector<Attempt>(4, {0, "alice", "wrong", "", E_ACCESSDENIED}),
                 {{900, "alice", "wrong", "", E_ACCESSDENIED}, {0, "alice", "right", "", S_OK}})},
        ThrottleCase{"AnUnknownUserBacksOffToo",
                     Then(FiveFailures("mallory"), {{0, "mallory", "right", "", kBackedOff},
                                                    {0, "alice", "right", "", S_OK}})},
        ThrottleCase{"ABackedOffUserIsRefusedFromEveryAddress",
                     Then(FiveFailures("alice", "10.0.0.1"),
                          {{0, "alice", "right", "10.0.0.2", kBackedOff}})},
        ThrottleCase{
            "AnAddressBacksOffWhicheverUsersItTries",
            Then(Then(std::vector<Attempt>(3, {0, "alice", "wrong", "10.0.0.1", E_ACCESSDENIED}),
                      {{0, "bob", "wrong", "10.0.0.1", E_ACCESSDENIED},
                       {0, "mallory", "wrong", "10.0.0.1", E_ACCESSDENIED}}),
                 {{0, "carol", "right", "10.0.0.1", kBackedOff},
                  {0, "alice", "right", "10.0.0.2", S_OK},
                  {30, "carol", "right", "10.0.0.1", S_OK}})}),
    [](const auto& testCase) { return testCase.param.name; });

// The login service behind the service listener of a scripted rendering node, over HTTPS.
class LoginOverHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A password with a space, '&' and '=', all characters with meaning in a form body.
    ASSERT_EQ(login_.AddUser("alice", "s3cret & more="), S_OK);
    service_.ServeLogin(login_);
    // The login URL is derived from the service listener's URL.
    ASSERT_TRUE(Vorn::DeriveLoginURL(service_.GetUrl(), loginURL_));
  }

  // The Wss transport puts the login service behind HTTPS.
  ScriptedRenderingNode service_{"RenderServer", "session-7", TestSupport::Transport::Wss};
  Vorn::LoginService login_{TestSupport::FastLogin()};
  std::string loginURL_;
};

TEST_F(LoginOverHttpsTest, RightCredentialsBuyServiceTicketsGoodOnceForTheirService) {
  Vorn::CASSession session(loginURL_, "alice", "s3cret & more=");
  std::string first;
  std::string second;
  ASSERT_EQ(session.GetServiceTicket("VIZURER", first), S_OK);
  ASSERT_EQ(session.GetServiceTicket("VIZURER", second), S_OK);
  std::string ticketGrantingTicket;
  EXPECT_TRUE(session.HasTGC(ticketGrantingTicket));
  EXPECT_EQ(ticketGrantingTicket.rfind("TGT-", 0), 0u) << ticketGrantingTicket;
  EXPECT_NE(first, second);
  // Validation for another service spends the first ticket; the second is good once for its own
  // service.
  EXPECT_FALSE(login_.ValidateServiceTicket(first, "OTHER"));
  EXPECT_TRUE(login_.ValidateServiceTicket(second, "VIZURER"));
  EXPECT_FALSE(login_.ValidateServiceTicket(second, "VIZURER"));
}

TEST_F(LoginOverHttpsTest, RefusedCredentialsAndAnAbsentServiceAreTold) {
  std::string ticket;
  EXPECT_EQ(Vorn::CASSession(loginURL_, "alice", "wrong").GetServiceTicket("VIZURER", ticket),
            E_ACCESSDENIED);
  EXPECT_EQ(Vorn::CASSession(loginURL_, "mallory", "").GetServiceTicket("VIZURER", ticket),
            E_ACCESSDENIED);
  // No service answers there, so the result is E_FAIL, not a refusal, and the ticket stays empty.
  EXPECT_EQ(Vorn::CASSession("https://render-iam.localhost:1", "alice", "x")
                .GetServiceTicket("VIZURER", ticket),
            E_FAIL);
  EXPECT_TRUE(ticket.empty());
}

// Over HTTPS the client's address backs off too: failures for anyone from it refuse alice there,
// not in this process.
TEST_F(LoginOverHttpsTest, FailuresFromAnAddressRefuseItAndNotOthers) {
  std::string ticket;
  // Five failures for an unknown user from the test's address back that address off. Right
  // credentials over HTTPS are then refused, while a direct call, which gives no address, still
  // succeeds.
  for (int failure = 0; failure < 5; ++failure) {
    EXPECT_EQ(Vorn::CASSession(loginURL_, "mallory", "guess").GetServiceTicket("VIZURER", ticket),
              E_ACCESSDENIED);
  }
  EXPECT_EQ(
      Vorn::CASSession(loginURL_, "alice", "s3cret & more=").GetServiceTicket("VIZURER", ticket),
      E_ACCESSDENIED);
  EXPECT_EQ(login_.CreateTicketGrantingTicket("alice", "s3cret & more=", ticket), S_OK);
}

// A node id is easy to guess: without a ticket, a client may neither select nor call.
TEST(GrantedHypervisorTest, RefusesSelectionsAndCallsOfClientsWithoutATicket) {
  ScriptedRenderingNode service("RenderServer", "session-7");
  Vorn::LoginService login;
  service.ServeLogin(login);
  std::string loginURL;
  ASSERT_TRUE(Vorn::DeriveLoginURL(service.GetUrl(), loginURL));
  // From here on, the hypervisor serves only clients holding a service ticket for this service
  // from this login URL.
  service.GetHypervisor().RequireGrants(loginURL, "VIZURER");

  Vorn::Context context(service.GetUrl(), false);
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  Vorn::NodeId target;
  // Without a ticket, the client can neither select nor call. The single reply reports NotGranted,
  // and the service records no call.
  EXPECT_EQ(node->Select("RenderServer", target, Vorn::Criterion::Identifier("session-7")), E_FAIL);
  const ReceivedLog log;
  EXPECT_EQ(node->CallAndWait(Vorn::NodeId(1), "streamingGetStatus", 1, VOZ::Parameters(),
                              log.MakeCallbacks()),
            E_FAIL);
  std::string status;
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].record.ReadString("status", status), S_OK);
  EXPECT_EQ(status, "NotGranted");
  EXPECT_TRUE(service.Calls().empty());
}

}  // namespace
