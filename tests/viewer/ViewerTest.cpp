/*
 * Tests the viewer's own state without any rendering node: its class registration, notification
 * names, defaults, trace numbering and resource names. It also exercises the view table through
 * the test access class. The table tests check that growth keeps every entry in place with its
 * lock and values, never shrinks, and gives new entries initial values. They also check that
 * growth does not wait on a held entry lock and that Clean disconnects and empties the table. The
 * exposure tests set a window support, exposed only by its first expose event, against a plain
 * support, exposed from construction.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "KRONotification.h"
#include "StreamingViewerFixture.h"

namespace {

class ViewerTest : public testing::Test {
 protected:
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access{*viewer};
};

TEST_F(ViewerTest, RegistersItsClassAndNamesItsNotifications) {
  EXPECT_STREQ(viewer->IsA(), "KRO3DStreamingViewer");
  EXPECT_TRUE(viewer->IsAKindOf("KRONavigation3DViewer"));
  // The class cannot be made by name: CreateItself returns null.
  EXPECT_EQ(KRO3DStreamingViewer::CreateItself(), nullptr);
  EXPECT_STREQ(KRO3DStreamingViewer::STREAMING_ERROR(), "KRO3DStreamingViewerSTREAMING_ERROREvt");
  EXPECT_STREQ(KRO3DStreamingViewer::STREAMING_FRAME(), "KRO3DStreamingViewerSTREAMING_FRAMEEvt");
  EXPECT_STREQ(KRO3DStreamingViewer::STREAMING_PICK(), "KRO3DStreamingViewerSTREAMING_PICKEvt");
  // Looks up the meta object registered under the pick notification's name, showing that each
  // notification name is also a class deriving from KRONotification.
  const KROMetaClass* pick =
      fct_RetrieveMetaObject(KRO3DStreamingViewer::STREAMING_PICK(), 1, nullptr, "", "", 0);
  EXPECT_TRUE(pick->IsAKindOf("KRONotification")) << "names are registered notification classes";
}

TEST_F(ViewerTest, StartsUnconnectedWithItsDefaults) {
  EXPECT_TRUE(access.Views().empty());
  EXPECT_TRUE(viewer->IsAutoDisconnectActive());
  EXPECT_TRUE(viewer->IsAutoHighlightActive());
  EXPECT_FALSE(access.IsExposed()) << "a window must be exposed first";
}

TEST(ViewerTraceId, TheFirstTwoViewersOfAProcessAreNumberedZeroAndOne) {
  // The threadsafe death-test style runs the block in a freshly started process, so no viewer
  // exists there yet. The first two viewers must get trace ids 0 and 1, reported back through the
  // exit code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no viewer made yet
  EXPECT_EXIT(
      {
        ViewerHolder first = MakeViewer();
        ViewerHolder second = MakeViewer();
        const bool numbered = KRO3DStreamingViewerTestAccess(*first).TraceID() == 0 &&
                              KRO3DStreamingViewerTestAccess(*second).TraceID() == 1;
        std::exit(numbered ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ViewerTest, ResourceNamesPutTheViewerFirstThenItsBase) {
  // Index 0 and any negative index both give the viewer's own name. Index 1 gives its base and
  // index 2 the base's base.
  for (int index : {0, -3}) {
    EXPECT_STREQ(viewer->GetResourceFilename(index).CastToCharPtr(), "KRO3DStreamingViewer");
  }
  EXPECT_STREQ(viewer->GetResourceFilename(1).CastToCharPtr(), "KRONavigation3DViewer");
  EXPECT_STREQ(viewer->GetResourceFilename(2).CastToCharPtr(), "KROViewer");
}

TEST_F(ViewerTest, IsViewActiveBeyondTheTableIsFalseAndDoesNotGrowIt) {
  // Asking about index 7 on an empty table returns false and leaves the table empty. After growing
  // to two entries, index 2 is again one past the end.
  EXPECT_FALSE(viewer->IsViewActive(0));
  EXPECT_FALSE(viewer->IsViewActive(7));
  EXPECT_TRUE(access.Views().empty());
  access.GrowViews(2);
  access.Views()[1].active = true;
  EXPECT_TRUE(viewer->IsViewActive(1));
  EXPECT_FALSE(viewer->IsViewActive(2));
}

TEST_F(ViewerTest, SessionLookupFindsTheLowestIndexEvenAfterDisconnection) {
  access.GrowViews(3);
  access.Views()[1].sessionId = "S";
  access.Views()[2].sessionId = "S";
  // MarkConnected gives entry 1 a lock and Disconnect removes it again, but the session id stays.
  // Lookup therefore still finds entry 1, the lower of the two entries holding "S".
  access.MarkConnected(1);
  access.Disconnect(1);
  EXPECT_EQ(access.Views()[1].mutex, nullptr);
  EXPECT_EQ(viewer->GetViewIndexFromSessionID("S"), 1);
  EXPECT_EQ(viewer->GetViewIndexFromSessionID("other"), -1);
  // Entry 0 never got a session id, so an empty id matches it.
  EXPECT_EQ(viewer->GetViewIndexFromSessionID(""), 0) << "unconnected entries are searched too";
}

TEST_F(ViewerTest, GrowingMovesNoEntryAndGivesNewEntriesInitialValues) {
  access.GrowViews(1);
  access.MarkConnected(0);
  ViewParameters& first = access.Views()[0];
  first.sessionId = "kept";
  first.submittedCallId = 12;
  KROMutex* lock = first.mutex.get();
  // Growing from 1 to 40 entries must keep entry 0 at the same address with the same lock and
  // values. This is what keeps references such as `first` valid across growth.
  access.GrowViews(40);
  ASSERT_EQ(access.Views().size(), 40u);
  EXPECT_EQ(&access.Views()[0], &first);
  EXPECT_EQ(access.Views()[0].mutex.get(), lock);
  EXPECT_EQ(access.Views()[0].sessionId, KROUnicodeString("kept"));
  EXPECT_EQ(access.Views()[0].submittedCallId, 12u);
  const ViewParameters& fresh = access.Views()[39];
  // New entries start with no lock, a JPEG session type, a focus distance of -1, inactive, and
  // with no client node.
  EXPECT_EQ(fresh.mutex, nullptr);
  EXPECT_EQ(fresh.sessionType, Vis::kJpegSession);
  EXPECT_FLOAT_EQ(fresh.pendingFocusDistance.load(), -1.0f);
  EXPECT_FALSE(fresh.active);
  EXPECT_EQ(fresh.clientNode, nullptr);
  access.GrowViews(3);  // never shrinks
  EXPECT_EQ(access.Views().size(), 40u);
}

// Entries never move, so growth need not wait for the threads at work on them.
TEST_F(ViewerTest, GrowingDoesNotWaitForTheLockOfAConnectedEntry) {
  access.GrowViews(2);
  access.MarkConnected(1);
  KROMutex* lock = access.Views()[1].mutex.get();
  // `held` tells the main thread that the lock is taken. `release` keeps it taken until growth has
  // finished, so growth that waited on the lock would hang here.
  std::promise<void> held, release;
  std::thread answerThread([&] {
    KROMutexLock locked(*lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  access.GrowViews(64);
  EXPECT_EQ(access.Views().size(), 64u);
  release.set_value();
  answerThread.join();
}

TEST_F(ViewerTest, CleanOnAFreshViewerChangesNothing) {
  // On a window support the exposure subscription exists from construction. Clean leaves its id
  // alone, and the main-viewpoint id stays at zero.
  access.Clean();
  EXPECT_TRUE(access.Views().empty());
  EXPECT_NE(access.ExposeCallbackId(), 0) << "Clean leaves the exposure subscription alone";
  EXPECT_EQ(access.MainViewpointCallbackId(), 0);
}

TEST_F(ViewerTest, CleanDisconnectsAndEmptiesTheTable) {
  access.GrowViews(2);
  access.MarkConnected(0);
  // A connected entry with a frame still queued does not keep Clean from emptying the table.
  access.Views()[0].frameQueue.push_back(PendingFrame{});
  access.Clean();
  EXPECT_TRUE(access.Views().empty());
}

TEST_F(ViewerTest, TheFirstExposureEndsTheExposureSubscription) {
  auto* window = static_cast<KROGraphicWindow*>(viewer->GetSupport());
  // The first expose both marks the viewer exposed and removes its exposure subscription, leaving
  // the window's expose notification with no client.
  window->Expose();
  EXPECT_TRUE(access.IsExposed());
  EXPECT_FALSE(window->GetCallbackManager()->HasClients(KROGraphicWindow::GRAPHICWINDOW_EXPOSE()));
}

// A subscriber whose handler does nothing, used only to hold a subscription to the
// main-viewpoint-changed notification.
class MainViewpointListener : public KROEventSubscriber {
 public:
  void OnChanged(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
  }
};

TEST(ViewerOnPlainSupport, IsExposedFromConstructionAndCleanRemovesOnlyTheMainViewpointCallback) {
  ViewerHolder viewer = MakeViewer(KRONavigation3DViewer::kPlainSupport);
  KRO3DStreamingViewerTestAccess access(*viewer);
  EXPECT_TRUE(access.IsExposed());

  auto* listener = new MainViewpointListener;
  // Stores the listener's callback id in the field Clean reads, so Clean has a real subscription
  // to remove.
  access.MainViewpointCallbackId() = static_cast<int>(
      listener->AddCallback(viewer.get(), KRONavigation3DViewer::VIEWER_MAINVIEWPOINT_CHANGED(),
                            &MainViewpointListener::OnChanged, 0));
  // Clean must leave this id exactly as it finds it.
  access.DeviceActionCallbackId() = 42;  // window subscriptions stay as they are
  access.Clean();
  EXPECT_EQ(access.MainViewpointCallbackId(), 0);
  EXPECT_FALSE(viewer->GetCallbackManager()->HasClients(
      KRONavigation3DViewer::VIEWER_MAINVIEWPOINT_CHANGED()));
  EXPECT_EQ(access.DeviceActionCallbackId(), 42);
  // Reset once checked, since no callback with this id was ever added.
  access.DeviceActionCallbackId() = 0;
  listener->Release();
}

}  // namespace
