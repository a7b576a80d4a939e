// A real KRO3DStreamingViewer against the real krostream-service process, over wss on loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "KRO3DStreamingViewer.h"
#include "KROCleaner.h"
#include "KRODeviceEvent.h"
#include "KROEventLoop.h"
#include "KROGraphicWindow.h"
#include "KROStreamingAnimationHelper.h"
#include "KROStreamingFrameEvent.h"
#include "KROStreamingPickEvent.h"
#include "ServiceProcess.h"
#include "TraceCapture.h"
#include "TwoBoxesModel.h"
#include "TwoBoxesPicture.h"
#include "Vis/UID.h"
#include "VisRepPath.h"
#include "scene/Scene.h"

namespace {

// The window size also fixes the framebuffer's row stride that At and the label check use.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kSelectionButton = 1;
// Bound handed to every WaitPendingDraw in these tests.
constexpr unsigned kWait = 20000;

// Viewers are released through their own Release, never deleted, so unique_ptr needs this deleter.
struct ViewerDeleter {
  void operator()(KRO3DStreamingViewer* viewer) const { viewer->Release(); }
};

struct Pixel {
  int r, g, b;
  // A channel must lead both others by more than 60: (200, 80, 90) is red-dominant, since 200 >
  // 140 and 200 > 150.
  bool RedDominant() const { return r > g + 60 && r > b + 60; }
  bool GreenDominant() const { return g > r + 60 && g > b + 60; }
  // Sum of channel differences: (200, 80, 90) against (190, 85, 90) gives 10 + 5 + 0 = 15.
  int DistanceTo(const Pixel& o) const {
    return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b);
  }
};

// One test instance: its name, the session type and server name given to SetConnectionParameters,
// and the --render-scale value given to the service.
struct Stream {
  const char* name;
  Vis::SessionType type;
  const char* serverName;
  // Rendered at this fraction of the view's size: positions must still meet what the view shows.
  const char* renderScale = "1";
};

// Gives each instance its readable suffix, such as Jpeg or WebRtc.
std::string Name(const testing::TestParamInfo<Stream>& info) {
  return info.param.name;
}

// Found by argument-dependent lookup, so gtest prints a parameter as its name instead of raw
// bytes.
void PrintTo(const Stream& stream, std::ostream* out) {
  *out << stream.name;
}

// Keeps the pick events the viewer dispatches.
class PickRecorder : public KROEventSubscriber {
 public:
  explicit PickRecorder(KRO3DStreamingViewer& viewer) {
    AddCallback(&viewer, KRO3DStreamingViewer::STREAMING_PICK(), &PickRecorder::OnPick, 0);
  }
  void OnPick(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
              KROCallbackId) {
    // The event is kept as a KROPtr so tests can read its picked objects and point after the
    // callback returns.
    picks.push_back(KROPtr<KROStreamingPickEvent>(static_cast<KROStreamingPickEvent*>(event)));
  }
  std::vector<KROPtr<KROStreamingPickEvent>> picks;
};

// Keeps the identifiers of the frames the viewer announces, in order.
class FrameRecorder : public KROEventSubscriber {
 public:
  explicit FrameRecorder(KRO3DStreamingViewer& viewer) {
    AddCallback(&viewer, KRO3DStreamingViewer::STREAMING_FRAME(), &FrameRecorder::OnFrame, 0);
  }
  void OnFrame(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
               KROCallbackId) {
    // The identifier is copied to a std::string at once, so only text is kept, never the event.
    frames.push_back(static_cast<KROStreamingFrameEvent*>(event)->GetFrameID().ToStdString());
  }
  std::vector<std::string> frames;
};

// Counts the window's draws.
class DrawCounter : public KROEventSubscriber {
 public:
  explicit DrawCounter(KROGraphicWindow& window) {
    AddCallback(&window, KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(), &DrawCounter::OnDraw, 0);
  }
  void OnDraw(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
    // Settle compares this count across event-loop runs to tell when the window has gone quiet.
    ++count;
  }
  unsigned long count = 0;
};

// A host with one viewer whose view 0 streams the two boxes from a krostream-service process.
class ServiceEndToEndTest : public testing::TestWithParam<Stream> {
 protected:
  // The model loads before the window is exposed and the view connected, and Connect returns only
  // once the first picture has settled.
  void SetUp() override {
    ASSERT_TRUE(model.Load(TwoBoxesModel(), error)) << error;
    Window()->Expose();
    ASSERT_EQ(Connect(service.Url(), KRO3DStreamingViewer::kNoAuthentification), S_OK);
  }
  void TearDown() override { KROCleaner::EndTransaction(); }

  // A connection failure is returned unchanged; otherwise the result is whatever Settle reports.
  HRESULT Connect(const std::string& url, const KRO3DStreamingViewer::AuthParams& auth) {
    const HRESULT connected = viewer->SetConnectionParameters(
        url, {"boxes", GetParam().serverName, GetParam().type}, auth);
    if (FAILED(connected)) return connected;
    return Settle();
  }

  // Waits until the screen reflects every call made. WebRTC pictures travel apart from the
  // records that say which calls they show, and may come after them: for those, until the window
  // has not drawn for a while.
  HRESULT Settle() {
    // For every session but WebRTC, the result of WaitPendingDraw is the final answer.
    const HRESULT waited = viewer->WaitPendingDraw(kWait, true);
    if (FAILED(waited) || GetParam().type != Vis::kWebRTCSession) return waited;
    // Within ten seconds, each round runs the event loop for up to 400 ms waiting for another
    // draw. The first round with no draw means the screen is quiet and returns S_OK; still drawing
    // at the deadline gives E_ABORT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (unsigned long seen = draws->count; std::chrono::steady_clock::now() < deadline;
         seen = draws->count) {
      KROEventLoop::Get().RunUntil([&] { return draws->count != seen; },
                                   std::chrono::milliseconds(400));
      if (draws->count == seen) return S_OK;
    }
    return E_ABORT;
  }

  // The viewer's support is taken to be its graphic window; At, Publish and DrawCounter all reach
  // the window through this.
  KROGraphicWindow* Window() const { return static_cast<KROGraphicWindow*>(viewer->GetSupport()); }

  // RGBA, four bytes per pixel, rows of kWidth pixels: pixel (10, 2) starts at (2 * 320 + 10) * 4
  // = 2600.
  Pixel At(int x, int y) const {
    const auto& framebuffer = Window()->GetFramebuffer();
    const size_t offset = (static_cast<size_t>(y) * kWidth + x) * 4;
    return {framebuffer[offset], framebuffer[offset + 1], framebuffer[offset + 2]};
  }

  // Where the viewpoint's camera shows a world point, in window pixels from the top-left.
  std::array<int, 2> Project(double x, double y, double z) const {
    const KRO3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
    const KROMathPoint eye = viewpoint->GetOrigin();
    const KROMathDirectionf f = viewpoint->GetSightDirection();
    const KROMathDirectionf up = viewpoint->GetUpDirection();
    const std::array<double, 3> d{x - eye.x, y - eye.y, z - eye.z};
    const std::array<double, 3> right{f.y * up.z - f.z * up.y, f.z * up.x - f.x * up.z,
                                      f.x * up.y - f.y * up.x};
    const double rightLength = std::hypot(right[0], right[1], right[2]);
    const std::array<double, 3> r{right[0] / rightLength, right[1] / rightLength,
                                  right[2] / rightLength};
    const std::array<double, 3> u{r[1] * f.z - r[2] * f.y, r[2] * f.x - r[0] * f.z,
                                  r[0] * f.y - r[1] * f.x};
    const double depth = d[0] * f.x + d[1] * f.y + d[2] * f.z;
    const double scale = (kHeight / 2.0) / std::tan(viewpoint->GetAngle() * M_PI / 360.0) / depth;
    const double sx = kWidth / 2.0 + (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) * scale;
    const double sy = kHeight / 2.0 - (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) * scale;
    return {static_cast<int>(sx), static_cast<int>(sy)};
  }

  // Turns the model's chain of identifiers down to the object into the RepPath the viewer reports
  // and accepts.
  Vis::RepPath PathOf(const char* id) const {
    Vis::RepPath path;
    for (const std::string& part : model.PathOf(model.FindById(id))) path.repIDs.emplace_back(part);
    return path;
  }
  // RepPaths holds each path through a unique_ptr, so every path is copied into its own
  // allocation.
  KRO3DStreamingViewer::RepPaths Paths(std::initializer_list<const char*> ids) const {
    KRO3DStreamingViewer::RepPaths paths;
    for (const char* id : ids) paths.push_back(std::make_unique<Vis::RepPath>(PathOf(id)));
    return paths;
  }

  // What the window system hands the window.
  void Publish(KRONotification* event) {
    Window()->PublishDeviceAction(event);
    event->Release();
  }

  // A user's drag with the selection button, and the area pick it becomes.
  std::vector<Vis::RepPath> Drag(int behavior, std::array<int, 2> from, std::array<int, 2> to) {
    viewer->GetIndicator()->SetMultiSelBehavior(behavior);
    const size_t before = recorder->picks.size();
    KRODevice* mouse = viewer->GetVizViewer()->GetMouseDevice();
    Publish(new KROPressEvent(mouse, kSelectionButton, from[0], from[1]));
    Publish(new KROMotionEvent(mouse, (from[0] + to[0]) / 2.0f, (from[1] + to[1]) / 2.0f));
    Publish(new KROReleaseEvent(mouse, kSelectionButton, to[0], to[1]));
    EXPECT_EQ(Settle(), S_OK);
    KROEventLoop::Get().RunUntil([&] { return recorder->picks.size() > before; },
                                 std::chrono::seconds(10));
    if (recorder->picks.size() == before) return {};
    return recorder->picks.back()->GetPickedObjects();
  }

  Service::Scene model;
  std::string error;
  // Members start in declaration order: the service runs with this instance's render scale before
  // SetUp, and recorder and draws come after viewer because they subscribe to it and its window.
  ServiceProcess service{{"--model", TwoBoxesModel(), "--render-scale", GetParam().renderScale}};
  std::unique_ptr<KRO3DStreamingViewer, ViewerDeleter> viewer{[] {
    // One static dialog serves as parent to every viewer in every instance and lives until the
    // program ends.
    static KRODialog dialog("service tests");
    return new KRO3DStreamingViewer(&dialog, "viewer", 0, kWidth, kHeight, 0);
  }()};
  KROPtr<PickRecorder> recorder = KROPtr<PickRecorder>::Adopt(new PickRecorder(*viewer));
  KROPtr<DrawCounter> draws = KROPtr<DrawCounter>::Adopt(new DrawCounter(*Window()));
};

// Five session kinds plus a JPEG stream rendered at half size, which checks that projected
// positions still land on the right pixels when the picture is scaled up.
INSTANTIATE_TEST_SUITE_P(
    Streams, ServiceEndToEndTest,
    testing::Values(Stream{"Jpeg", Vis::kJpegSession, "RenderServer"},
                    Stream{"ViewSized", Vis::kViewSizedRawSession, "RenderServer-raw"},
                    Stream{"SelfSized", Vis::kSelfSizedRawSession, "RenderServer-self"},
                    Stream{"H264", Vis::kH264Session, "RenderServer-h264"},
                    Stream{"WebRtc", Vis::kWebRTCSession, "RenderServer-webrtc"},
                    Stream{"JpegAtHalfSize", Vis::kJpegSession, "RenderServer", "0.5"}),
    Name);

TEST_P(ServiceEndToEndTest, TheBoxesShowInTheirColoursWhereTheCameraSeesThem) {
  // Points on the front faces, at z = 1, of box A and box B as the camera shows them.
  const auto a = Project(-1.5, 0, 1), b = Project(1.5, 0.5, 1);
  EXPECT_TRUE(At(a[0], a[1]).RedDominant()) << a[0] << "," << a[1];
  EXPECT_TRUE(At(b[0], b[1]).GreenDominant()) << b[0] << "," << b[1];
  // Halfway between the two sample points on A's row must be neither red nor green.
  const Pixel between = At((a[0] + b[0]) / 2, a[1]);
  EXPECT_FALSE(between.RedDominant() || between.GreenDominant()) << "the gap shows the background";
  // Box B stands higher than box A: the picture is the right way up.
  const auto high = Project(1.5, 1.3, 1), low = Project(1.5, -0.8, 1);
  EXPECT_TRUE(At(high[0], high[1]).GreenDominant());
  EXPECT_FALSE(At(low[0], low[1]).GreenDominant());
}

TEST_P(ServiceEndToEndTest, AClickPicksTheBoxUnderItAtAPointOnItsFrontFace) {
  // Press and release at one point make a single click, not a drag.
  const auto a = Project(-1.2, 0.3, 1);
  KRODevice* mouse = viewer->GetVizViewer()->GetMouseDevice();
  Publish(new KROPressEvent(mouse, kSelectionButton, a[0], a[1]));
  Publish(new KROReleaseEvent(mouse, kSelectionButton, a[0], a[1]));
  ASSERT_EQ(Settle(), S_OK);
  ASSERT_TRUE(KROEventLoop::Get().RunUntil([&] { return !recorder->picks.empty(); },
                                           std::chrono::seconds(10)));
  const auto& pick = *recorder->picks[0];
  ASSERT_EQ(pick.GetPickedObjects().size(), 1u);
  // The pick must name only box A, hit its front face at z = 1, and fall within 0.05 of the
  // clicked point.
  EXPECT_EQ(pick.GetPickedObjects()[0], PathOf("BoxA"));
  const KROMathPoint point = pick.GetIntersectedPoint();
  EXPECT_NEAR(point.z, 1.0, 1e-3);
  EXPECT_NEAR(point.x, -1.2, 0.05);
  EXPECT_NEAR(point.y, 0.3, 0.05);
  EXPECT_EQ(pick.GetExtraPickingInfo().at("name"), "BoxA");
}

TEST_P(ServiceEndToEndTest, ARectangleSelectsWhatLiesInsideOrWhatItCrosses) {
  // From above-left of box A to the middle of box B.
  const auto from = Project(-3, 1.6, 1), to = Project(1.5, -1.6, 1);
  EXPECT_EQ(Drag(1, from, to), std::vector<Vis::RepPath>{PathOf("BoxA")});
  EXPECT_EQ(Drag(2, from, to), (std::vector<Vis::RepPath>{PathOf("BoxA"), PathOf("BoxB")}));
}

TEST_P(ServiceEndToEndTest, HidingAndHighlightingChangeThePictureWhereTheBoxesAre) {
  const auto a = Project(-1.5, 0, 1), b = Project(1.5, 0.5, 1);
  const Pixel red = At(a[0], a[1]);
  // Two pixels from the left edge on box B's row is taken as background.
  const Pixel background = At(2, b[1]);

  ASSERT_EQ(viewer->HideShow(0, Paths({"BoxB"}), false), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  // Hidden, box B's place must come within 40 of the background.
  EXPECT_LT(At(b[0], b[1]).DistanceTo(background), 40) << "box B hidden";

  ASSERT_EQ(viewer->HideShow(0, Paths({"BoxB"}), true), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  EXPECT_TRUE(At(b[0], b[1]).GreenDominant()) << "box B shown again";

  ASSERT_EQ(viewer->Highlight(0, Paths({"BoxA"})), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  // Highlighted, box A must differ from its plain red by more than 60.
  EXPECT_GT(At(a[0], a[1]).DistanceTo(red), 60) << "box A highlighted";

  ASSERT_EQ(viewer->EmptyHighlight(0), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  EXPECT_LT(At(a[0], a[1]).DistanceTo(red), 40) << "highlight cleared";
}

TEST_P(ServiceEndToEndTest, ProbingEnvelopeTextsShowAsLabelsInThePicture) {
  // Counts pixels in the top-left 120 by 40 area whose red byte moved by more than 40 from the
  // snapshot; only the red channel is compared.
  const auto changedNearTheTopLeft = [&](const std::vector<std::uint8_t>& before) {
    const auto& after = Window()->GetFramebuffer();
    int changed = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) {
        const size_t offset = (static_cast<size_t>(y) * kWidth + x) * 4;
        changed += std::abs(after[offset] - before[offset]) > 40;
      }
    }
    return changed;
  };
  // A copy of the framebuffer before any label, kept for both comparisons below.
  const std::vector<std::uint8_t> plain = Window()->GetFramebuffer();
  ASSERT_EQ(viewer->UpdateProbingEnvelopes(0, {"Envelope 12.5 mm", "Clearance"}), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  EXPECT_GT(changedNearTheTopLeft(plain), 50);
  ASSERT_EQ(viewer->UpdateProbingEnvelopes(0, {}), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  // Clearing the texts must bring the area back to within 10 changed pixels.
  EXPECT_LT(changedNearTheTopLeft(plain), 10);
}

// Frame 10 has the boxes fully apart; frame 19 has turned the camera a quarter round them.
TEST_P(ServiceEndToEndTest, AnimationFramesShowWithTheirIdentifiersAndTheTurntableTurnsTheView) {
  // Frame tests are skipped for WebRTC, whose pictures carry no frame identifier.
  if (GetParam().type == Vis::kWebRTCSession) {
    GTEST_SKIP() << "WebRTC pictures carry no frame identifier: the screen shows none";
  }
  const auto helper = KROPtr<KROStreamingAnimationHelper>::Adopt(
      KROStreamingAnimationHelper::Create(viewer.get(), 0));
  const std::set<KROUnicodeString> frames = helper->GetAvailableFrames();
  ASSERT_TRUE(frames.contains("10") && frames.contains("19"));
  const auto a = Project(-1.5, 0, 1);
  // The sight direction before any frame is set, for the perpendicularity check below.
  const KROMathDirectionf sight = viewer->GetMain3DViewpoint()->GetSightDirection();

  ASSERT_EQ(helper->SetActiveFrame("10"), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), "10");
  EXPECT_FALSE(At(a[0], a[1]).RedDominant()) << "box A moved away from the centre";

  ASSERT_EQ(helper->SetActiveFrame("19"), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), "19");
  const KROMathDirectionf turned = viewer->GetMain3DViewpoint()->GetSightDirection();
  // A dot product near zero means the sight has turned a quarter round, for unit directions.
  EXPECT_NEAR(sight.x * turned.x + sight.y * turned.y + sight.z * turned.z, 0, 1e-3);

  ASSERT_EQ(helper->SetAnimationState(KROStreamingAnimationHelper::Stopped), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  // Stopping goes back to the default frame identifier.
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), Vis::UID::defaultFrameId.ToString());
}

// Played frames are announced in order as they are shown, and nothing follows a stop.
TEST_P(ServiceEndToEndTest, PlayedFramesAreAnnouncedInOrderUntilTheAnimationStops) {
  if (GetParam().type == Vis::kWebRTCSession) {
    GTEST_SKIP() << "WebRTC pictures carry no frame identifier: the screen shows none";
  }
  const auto helper = KROPtr<KROStreamingAnimationHelper>::Adopt(
      KROStreamingAnimationHelper::Create(viewer.get(), 0));
  // Subscribed before PlayAnimation, so the first announced frames are caught.
  const auto shown = KROPtr<FrameRecorder>::Adopt(new FrameRecorder(*viewer));
  ASSERT_EQ(helper->PlayAnimation({"1", "2", "3"}, KROStreamingAnimationHelper::Loop, 0.05f), S_OK);
  const std::vector<std::string> twice{"1", "2", "3", "1", "2", "3"};
  ASSERT_TRUE(KROEventLoop::Get().RunUntil([&] { return shown->frames.size() >= twice.size(); },
                                           std::chrono::seconds(20)));
  // Only the first six are compared, because more may arrive before the check.
  EXPECT_EQ(std::vector<std::string>(shown->frames.begin(), shown->frames.begin() + 6), twice);

  ASSERT_EQ(helper->SetAnimationState(KROStreamingAnimationHelper::Stopped), S_OK);
  ASSERT_EQ(Settle(), S_OK);
  ASSERT_TRUE(KROEventLoop::Get().RunUntil(
      [&] { return viewer->GetDisplayedFrameIdentifier(0) == Vis::UID::defaultFrameId.ToString(); },
      std::chrono::seconds(10)));
  const std::size_t afterStop = shown->frames.size();
  // The predicate never holds, so this just lets 300 ms pass, six frames at 0.05 each, for a stray
  // announcement to show.
  KROEventLoop::Get().RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(shown->frames.size(), afterStop) << "six frames' time without one";
}

// A picture asked of the service is a file of the size asked for showing what the view shows.
TEST_P(ServiceEndToEndTest, GetImageAnswersPngAndJpegFilesOfTheViewAtTheSizeAsked) {
  const auto a = Project(-1.5, 0, 1), b = Project(1.5, 0.5, 1);
  // Each format carries the extension code GetImage takes (1 for PNG, 0 for JPEG here) and the
  // reader that decodes the bytes.
  struct File {
    const char* name;
    std::uint8_t extension;
    bool (*read)(const std::vector<std::uint8_t>&, Picture&);
  };
  for (const File& file : {File{"PNG", 1, ReadPng}, File{"JPEG", 0, ReadJpeg}}) {
    SCOPED_TRACE(file.name);
    std::uint32_t width = kWidth / 2, height = kHeight / 2;
    std::uint8_t extension = file.extension;
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(viewer->GetImage(0, width, height, extension, 90, bytes), S_OK);
    Picture picture;
    ASSERT_TRUE(file.read(bytes, picture));
    ASSERT_EQ(picture.width, kWidth / 2);
    ASSERT_EQ(picture.height, kHeight / 2);
    // Window coordinates map onto the half-size picture by halving: window (100, 60) reads picture
    // pixel (50, 30), at offset (30 * 160 + 50) * 4.
    const auto at = [&](std::array<int, 2> window) {
      const size_t offset =
          (static_cast<size_t>(window[1] / 2) * picture.width + window[0] / 2) * 4;
      return Picture::Pixel{picture.rgba[offset], picture.rgba[offset + 1],
                            picture.rgba[offset + 2]};
    };
    EXPECT_TRUE(at(a).Red());
    EXPECT_TRUE(at(b).Green());
  }
  // After the half-size images, the stream itself must still settle at the view's full size.
  EXPECT_EQ(Settle(), S_OK) << "the stream goes on at the view's size";
  EXPECT_TRUE(At(a[0], a[1]).RedDominant());
}

}  // namespace

namespace {

// Runs krostream-service --add-user, the password on its standard input; its exit status.
int AddUser(const std::string& users, const std::string& login, const std::string& password) {
  // The command's output goes to /dev/null; the password is written to its standard input with a
  // newline. pclose returns the wait status, so 0 means it exited with 0.
  const std::string command =
      std::string(KROSTREAM_SERVICE) + " --add-user " + login + " --users " + users + " >/dev/null";
  FILE* input = popen(command.c_str(), "w");
  if (!input) return -1;
  std::fputs((password + "\n").c_str(), input);
  return pclose(input);
}

// The default model behind a login: a user with the right password sees the engine, one with a
// wrong password is refused, and neither the service's output nor the viewer's traces hold the
// password or a ticket.
TEST(ServiceLoginTest, AUserWhoLogsInSeesTheDefaultEngine) {
  // mkstemp creates an empty file; only its path is needed, so the descriptor is closed at once.
  char users[] = "/tmp/krostream-users-XXXXXX";
  const int file = mkstemp(users);
  ASSERT_GE(file, 0);
  close(file);
  ASSERT_EQ(AddUser(users, "alice", "engine-room"), 0);
  std::string line;
  std::getline(std::ifstream(users), line);
  // rfind from position 0 tests for a prefix: the stored line must begin with the login and a
  // scrypt hash.
  EXPECT_EQ(line.rfind("alice:scrypt$", 0), 0u) << "a hash, not the password";
  ServiceProcess service({"--users", users}, true);
  static KRODialog dialog("login tests");
  TestSupport::TraceCapture traces;
  // Each attempt builds a new viewer and hands it back even when the connection fails, so the
  // caller always releases it.
  const auto connect = [&](const char* password, KRO3DStreamingViewer*& viewer) {
    viewer = new KRO3DStreamingViewer(&dialog, "viewer", 0, kWidth, kHeight, 0);
    static_cast<KROGraphicWindow*>(viewer->GetSupport())->Expose();
    return viewer->SetConnectionParameters(
        service.Url(), {"engine", "RenderServer", Vis::kJpegSession}, {"", "alice", password});
  };
  KRO3DStreamingViewer* refused = nullptr;
  EXPECT_LT(connect("guess", refused), 0);
  refused->Release();

  KRO3DStreamingViewer* viewer = nullptr;
  ASSERT_EQ(connect("engine-room", viewer), S_OK);
  ASSERT_EQ(viewer->WaitPendingDraw(kWait, true), S_OK);
  const auto& framebuffer = static_cast<KROGraphicWindow*>(viewer->GetSupport())->GetFramebuffer();
  // The top-left pixel is taken as background. More than a twentieth of all pixels must differ
  // from it by over 60: for 320 by 240 that is 76800 / 20 = 3840.
  const Pixel corner{framebuffer[0], framebuffer[1], framebuffer[2]};
  size_t drawn = 0;
  for (size_t offset = 0; offset < framebuffer.size(); offset += 4) {
    const Pixel pixel{framebuffer[offset], framebuffer[offset + 1], framebuffer[offset + 2]};
    if (pixel.DistanceTo(corner) > 60) ++drawn;
  }
  EXPECT_GT(drawn, framebuffer.size() / 4 / 20) << "the engine covers some of the view";
  viewer->Release();
  KROCleaner::EndTransaction();

  // The service is stopped first so its whole output is in the transcript before it is searched.
  service.Process().Stop(SIGTERM);
  std::vector<std::string> texts = traces.Texts();
  texts.push_back(service.Process().Transcript());
  // texts.back() is the transcript, and finding "listening on" shows the secret search below ran
  // over real output.
  EXPECT_NE(texts.back().find("listening on"), std::string::npos)
      << "the service's output was read";
  EXPECT_GT(texts.size(), 1u) << "the viewer traced";
  // Every ticket starts with its kind.
  for (const std::string& text : texts) {
    // Both passwords tried and the two ticket prefixes must appear in no trace and nowhere in the
    // service's output.
    for (const char* secret : {"engine-room", "guess", "TGT-", "ST-"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
  }
  std::remove(users);
}

// A users file of the former kind is refused before anything starts, with the way out.
TEST(ServiceLoginTest, APlainPasswordFileIsRefusedWithTheWayOut) {
  char users[] = "/tmp/krostream-users-XXXXXX";
  const int file = mkstemp(users);
  ASSERT_GE(file, 0);
  close(file);
  // A line with the password in plain text, the kind the service must refuse.
  std::ofstream(users) << "alice:engine-room\n";
  TestSupport::ChildProcess service({KROSTREAM_SERVICE, "--users", users}, true);
  const std::string said = service.WaitForLineStartingWith("krostream-service: ");
  EXPECT_NE(said.find("line 1"), std::string::npos) << said;
  EXPECT_NE(said.find("--add-user alice --users"), std::string::npos) << said;
  EXPECT_EQ(said.find("engine-room"), std::string::npos) << said;
  std::remove(users);
}

}  // namespace
