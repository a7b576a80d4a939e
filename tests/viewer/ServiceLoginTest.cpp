/*
 * A scripted rendering node serves a login service with one user and requires the grant "VIZURER"
 * for the login URL. The viewer connects with a user name and password through
 * SetConnectionParameters. Every streamingSetCamera call makes the node publish a frame, so a
 * successful connection gets its first picture. The tests check a successful login, a wrong
 * password, missing credentials, and that the login session persists, and that no trace text
 * contains a credential.
 */
#include <gtest/gtest.h>

#include "FastLogin.h"
#include "StreamingViewerFixture.h"
#include "TraceCapture.h"
#include "Vorn/Hypervisor.h"
#include "Vorn/LoginService.h"

namespace {

// A rendering service that serves only clients holding a service ticket of its login service.
class ServiceLoginTest : public testing::Test {
 protected:
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "session-A";

  void SetUp() override {
    // The login URL is derived from the node's URL. If the conversion fails, ASSERT stops SetUp
    // and the test body is skipped.
    ASSERT_TRUE(KRO3DStreamingViewer::ConvertToOstraneURL(node.GetUrl(), loginURL));
    node.ServeLogin(login);
    ASSERT_EQ(login.AddUser("alice", "s3cret-pw"), S_OK);
    node.GetHypervisor().RequireGrants(loginURL.ToStdString(), "VIZURER");
    // Each streamingSetCamera call publishes a 320x200 frame of 320 * 200 * 4 = 256000 bytes.
    node.Script("streamingSetCamera", {.then = [this](std::uint64_t) {
                  std::vector<unsigned char> pixels(320 * 200 * 4, 0x40);
                  VOZ::Parameters frame;
                  frame.WriteBuffer("colorImgBuffer",
                                    Vorn::Binary::Copy(pixels.data(), pixels.size()));
                  node.Publish("StreamingEvent", frame);
                }});
    static_cast<KROGraphicWindow*>(viewer->GetSupport())->Expose();
  }
  // Connects view 0 with a user name and password, and with an empty first credential field.
  HRESULT Connect(const char* user, const char* password) {
    return viewer->SetConnectionParameters(
        node.GetUrl(), {kSession, kServer, Vis::kViewSizedRawSession}, {"", user, password});
  }
  // No trace may hold a password or a ticket.
  void ExpectNoSecret(const std::vector<std::string>& texts) {
    // Every password used here ends in "pw", so any echo of one is caught. The other two
    // substrings are credential prefixes that must not appear either.
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find("pw"), std::string::npos) << text;
      EXPECT_EQ(text.find("ST-"), std::string::npos) << text;
      EXPECT_EQ(text.find("TGT-"), std::string::npos) << text;
    }
  }

  // Members are built in declaration order: the node and login service first, then the viewer,
  // then access, which needs the viewer to exist.
  TestSupport::ScriptedRenderingNode node{kServer, kSession};
  Vorn::LoginService login{TestSupport::FastLogin()};
  KROUnicodeString loginURL;
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access{*viewer};
};

// On success the view is active, the required grant's name is traced, and no trace contains a
// secret.
TEST_F(ServiceLoginTest, RightCredentialsGrantTheServiceAndTracesKeepTheSecrets) {
  TestSupport::TraceCapture traces;
  ASSERT_EQ(Connect("alice", "s3cret-pw"), S_OK);
  EXPECT_TRUE(viewer->IsViewActive(0));
  const auto texts = traces.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "VIZURER"), texts.end());
  ExpectNoSecret(texts);
}

// The connection returns a negative result and the view stays inactive.
TEST_F(ServiceLoginTest, AWrongPasswordFailsTheSelectionAndTheConnection) {
  TestSupport::TraceCapture traces;
  EXPECT_LT(Connect("alice", "wrong-pw"), 0);
  EXPECT_FALSE(viewer->IsViewActive(0));
  ExpectNoSecret(traces.Texts());
}

TEST_F(ServiceLoginTest, WithoutCredentialsTheServiceRefusesToSelect) {
  EXPECT_LT(
      viewer->SetConnectionParameters(node.GetUrl(), {kSession, kServer, Vis::kViewSizedRawSession},
                                      KRO3DStreamingViewer::kNoAuthentification),
      0);
}

// After one successful login, a second connection with different credentials still succeeds. The
// traces filtered on "CASContext" show that an existing session was described, with a text
// starting "present, ", and contain no secret.
TEST_F(ServiceLoginTest, TheLoginSessionOutlivesNewConnectionParameters) {
  ASSERT_EQ(Connect("alice", "s3cret-pw"), S_OK);
  TestSupport::TraceCapture traces("CASContext");
  // The session logged in once: later credentials are not looked at.
  EXPECT_EQ(Connect("mallory", "other-pw"), S_OK);
  const auto texts = traces.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().rfind("present, ", 0), 0u) << "the ticket-granting ticket, described";
  ExpectNoSecret(texts);
}

}  // namespace
