// The login service: its users file, the CAS REST protocol over HTTPS, and a hypervisor that
// serves only clients with a service ticket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

struct UsersFileCase {
  std::string name;
  std::string text;
  HRESULT expected;
  bool aliceLogsIn;
};

void PrintTo(const UsersFileCase& usersFile, std::ostream* out) {
  *out << usersFile.name;
}

class UsersFileTest : public ::testing::TestWithParam<UsersFileCase> {
 protected:
  void TearDown() override { std::filesystem::remove(path_); }
  const std::string path_ =
      std::filesystem::temp_directory_path() / ("krostream-users-" + std::to_string(getpid()));
};

TEST_P(UsersFileTest, AddsEveryUserOfAWellFormedFileOrNone) {
  std::ofstream(path_) << GetParam().text;
  Vorn::LoginService login;
  EXPECT_EQ(login.LoadUsers(path_), GetParam().expected);
  std::string ticket;
  EXPECT_EQ(SUCCEEDED(login.CreateTicketGrantingTicket("alice", "pa:ss word", ticket)),
            GetParam().aliceLogsIn);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UsersFileTest,
    ::testing::Values(UsersFileCase{"Users", "# team\nalice:pa:ss word\r\n\nbob:x\n", S_OK, true},
                      UsersFileCase{"ALineWithoutColon", "alice:pa:ss word\nbob\n", E_INVALIDARG,
                                    false},
                      UsersFileCase{"AnEmptyLogin", ":secret\n", E_INVALIDARG, false}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(UsersFileTest, AMissingFileIsRefused) {
  Vorn::LoginService login;
  EXPECT_EQ(login.LoadUsers("/nonexistent/users"), E_INVALIDARG);
}

// The login service behind the service listener of a scripted rendering node, over HTTPS.
class LoginOverHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    login_.AddUser("alice", "s3cret & more=");
    service_.ServeLogin(login_);
    ASSERT_TRUE(Vorn::DeriveLoginURL(service_.GetUrl(), loginURL_));
  }

  ScriptedRenderingNode service_{"RenderServer", "session-7", TestSupport::Transport::Wss};
  Vorn::LoginService login_;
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
  EXPECT_EQ(Vorn::CASSession("https://render-iam.localhost:1", "alice", "x")
                .GetServiceTicket("VIZURER", ticket),
            E_FAIL);
  EXPECT_TRUE(ticket.empty());
}

// A node id is easy to guess: without a ticket, a client may neither select nor call.
TEST(GrantedHypervisorTest, RefusesSelectionsAndCallsOfClientsWithoutATicket) {
  ScriptedRenderingNode service("RenderServer", "session-7");
  Vorn::LoginService login;
  service.ServeLogin(login);
  std::string loginURL;
  ASSERT_TRUE(Vorn::DeriveLoginURL(service.GetUrl(), loginURL));
  service.GetHypervisor().RequireGrants(loginURL, "VIZURER");

  Vorn::Context context(service.GetUrl(), false);
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  Vorn::NodeId target;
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
