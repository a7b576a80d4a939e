#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "IVisTexture.h"
#include "KROMath.h"
#include "KRONavigation3DViewer.h"
#include "KROPtr.h"
#include "KROStreamingErrorEvent.h"
#include "KROString.h"
#include "KROUnicodeString.h"
#include "VisRepPath.h"
#include "VisSessionType.h"

// What only the library's own code sees of the viewer's insides.
namespace JSON {
class JOStream;
}
namespace Vorn {
class Binary;
class Context;
class CASSession;
class Granting;
}  // namespace Vorn
namespace VOZ {
class Callbacks;
class Commands;
class Parameters;
}  // namespace VOZ
class KRO3DStreamingIndicator;
class KROStreamingPickEvent;
class KROGraphicWindow;
class KROVisCamera;
class KROVisInfiniteEnvDeactivationOverload;
class KROVisInfiniteEnvironment;
class ViewTable;
struct PendingFrame;
struct ViewParameters;
struct WebRTCFrameContext;

// A 3D viewer of the host that draws no geometry: each of its views is bound to a rendering
// node of a streaming service, whose pictures become the view's background.
class KRO3DStreamingViewer : public KRONavigation3DViewer {
  KRO_DECLARE_CLASS(KRO3DStreamingViewer)
 public:
  KRO3DStreamingViewer(KRODialog* parent, const KROString& name, std::uint64_t style, int width,
                       int height, unsigned long flags);

  static const KROUnicodeString kEmptyString;

  // What identifies the rendering session of a view.
  struct NodeParams {
    KROUnicodeString sessionId;   // the selection criterion, and the view's session
    KROUnicodeString serverName;  // given to the hypervisor's selection
    Vis::SessionType sessionType = Vis::kJpegSession;
  };
  // Login credentials; an empty login means no login.
  struct AuthParams {
    KROUnicodeString reserved;
    KROUnicodeString login;
    KROUnicodeString password;
  };
  static const AuthParams kNoAuthentification;

  // Builds the node context for the service, connects view 0 and follows the host's
  // notifications. E_UNEXPECTED when the viewer's support is not a window; otherwise what
  // connecting view 0 gives.
  HRESULT SetConnectionParameters(const KROUnicodeString& serviceURL, const NodeParams& node,
                                  const AuthParams& credentials);
  // The login service's address of a streaming service address; false (and `loginURL` left
  // alone) when `serviceURL` is not one.
  static bool ConvertToOstraneURL(const KROUnicodeString& serviceURL, KROUnicodeString& loginURL);

  // Connects view `view` to its rendering node and waits up to 30 s for its first picture.
  HRESULT ConnectView(unsigned int view, const NodeParams& node);
  void DisconnectView(unsigned int view);
  // S_FALSE when the view already was in that state; E_INVALID_STATE outside the table.
  HRESULT SetViewActivation(unsigned int view, bool activate);
  void ActivateAutoDisconnect(bool on);
  void DeclareAnimationActivity(unsigned int view, bool running);

  KRO_DECLARE_NOTIFICATION(STREAMING_ERROR)
  KRO_DECLARE_NOTIFICATION(STREAMING_FRAME)
  KRO_DECLARE_NOTIFICATION(STREAMING_PICK)

  KROString GetResourceFilename(int index) const override;

  bool IsViewActive(unsigned int index) const;
  bool IsAutoDisconnectActive() const { return _AutoDisconnect; }
  bool IsAutoHighlightActive() const { return _AutoHighlight; }
  // First view, in table order, of that session, connected or not; -1 when none.
  int GetViewIndexFromSessionID(const KROUnicodeString& id) const;

  // Waits until the pictures on screen reflect every call made: S_OK; E_ABORT when more than
  // `timeoutMs` passed; E_INVALID_STATE before the viewer is set up and exposed. With
  // `queryStatus`, first asks the service how many calls it has received.
  HRESULT WaitPendingDraw(unsigned int timeoutMs, bool queryStatus);

  // Identifier of the frame on screen in a view; empty outside the table or before any frame.
  const KROUnicodeString& GetDisplayedFrameIdentifier(unsigned int view) const;

  // What a view has received since its entry was made, across reconnections: frames, frames
  // dropped unseen because newer ones came, and the bytes of their pictures.
  struct StreamingCounters {
    std::uint32_t framesReceived = 0;
    std::uint32_t framesDropped = 0;
    std::uint64_t bytesReceived = 0;
    // Of the newest H.264 picture, decoded here; 0 before one and for other kinds of stream.
    std::uint32_t lastDecodeMicroseconds = 0;
  };
  // E_INVALID_STATE outside the table.
  HRESULT GetStreamingCounters(unsigned int view, StreamingCounters& counters) const;

  // Scene commands: each is one call to the view's rendering node, S_OK once sent; E_FAIL for a
  // view outside the table or without a node. A failure later comes as a STREAMING_ERROR event.
  using RepPaths = std::vector<std::unique_ptr<Vis::RepPath>>;
  HRESULT Highlight(unsigned int viewIndex, const RepPaths& paths);
  HRESULT EmptyHighlight(unsigned int viewIndex);
  HRESULT HideShow(unsigned int viewIndex, const RepPaths& paths, bool show);
  HRESULT UpdateProbingEnvelopes(unsigned int viewIndex,
                                 const std::vector<KROUnicodeString>& texts);
  // Whether the service highlights what picks hit by itself; applies to later picks.
  void ActivateAutoHighlight(bool active);

  // Asks the service for a picture of a view at `width` x `height`, in the file type `extension`
  // at `quality` (both the service's codes, passed through), and waits for it. S_OK once asked:
  // the bytes then are in `image`, or, when the service failed, `image` is as it was and a
  // STREAMING_ERROR event (UpdateProbingEnvelopes) follows. E_FAIL for a view outside the table or
  // not connected, with nothing sent.
  HRESULT GetImage(unsigned int viewIndex, std::uint32_t& width, std::uint32_t& height,
                   std::uint8_t& extension, std::uint32_t quality,
                   std::vector<std::uint8_t>& image);

 protected:
  ~KRO3DStreamingViewer() override;

 private:
  friend class KRO3DStreamingViewerTestAccess;
  friend class KRO3DStreamingIndicator;
  friend class KROStreamingViewerAnimHelper;

  static constexpr std::uint32_t kManagedMouseButtons = 4;
  static constexpr std::uint32_t kMaxCumulatedEvents = 4;
  static constexpr const char* kTracesTag = "KRO3DStreamingViewer";
  static std::uint32_t s_TracesIDCounter;

  bool IsExposed() const { return _ExposeCallbackId == 0; }
  void Clean();
  void DisconnectView(ViewParameters& entry);
  HRESULT SetViewActivationInternal(unsigned int view, bool activate);
  // Keeps the viewer-wide state that exists only while something streams.
  void CheckAndResetGlobalState();
  void _OnViewInitError(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
                        KROSubscriberData view, KROCallbackId id);
  HRESULT _CreateWebRTCSession(unsigned int viewIndex, Vis::SessionType type);
  // Type 4 of the above: a WebRTC session for the view, initialized and started.
  HRESULT StartWebRTCSession(unsigned int viewIndex, ViewParameters& view);
  HRESULT _SendSettings();
  void _OnSettingModified(const char* name, KROBaseUnknown* publisher,
                          KRONotification* notification, KROSubscriberData data, KROCallbackId id);
  JSON::JOStream TraceContext() const;
  // The granting handler of the node context: logs in and obtains a service ticket.
  HRESULT GrantService(const AuthParams& credentials, const Vorn::Granting& granting,
                       std::string& serviceURL, std::string& ticket);
  // Replaces the streaming indicator by one for `viewIndex` when that view shows the main
  // viewpoint; otherwise the host's indicator is back.
  void UpdateIndicator(unsigned int viewIndex);

  // Remote call channel.
  void VOZNonBlockingCall(unsigned int view, const KROUnicodeString& function, int version,
                          const VOZ::Parameters& parameters, const VOZ::Callbacks& callbacks);
  HRESULT UpdateCallIdentifier(unsigned int view, const VOZ::Parameters& answer);
  void RegisterFailedAction(unsigned int view, KROStreamingErrorEvent::Action action,
                            const VOZ::Parameters& error);
  // UpdateCallIdentifier on success; on error RegisterFailedAction with `action`, then E_FAIL.
  VOZ::Callbacks AccountedCallbacks(unsigned int view, KROStreamingErrorEvent::Action action);
  bool CheckLastestImage();
  // Asks the window to draw unless a draw is already requested; any thread.
  void RequestDraw();

  // Camera conversion between the view's viewpoint and the service's cameras. The camera
  // returned holds one reference, or is null.
  KROVisCamera* _GetVisCameraFromViewpoint(unsigned int viewIndex);
  void _SetupViewpointFromSceneCamera(unsigned int viewIndex, const KROVisCamera& camera,
                                      bool mute);

  // Viewpoint tracking.
  void SetupViewpoint(ViewParameters& view, unsigned int viewIndex, KRO3DViewpoint* viewpoint);
  void UnsetViewpoint(ViewParameters& view);
  void AssignViewpoint(ViewParameters& view, KRO3DViewpoint* viewpoint);
  // The viewport's size, or the window's when the viewport has none; needs a viewpoint.
  void GetViewSize(const ViewParameters& view, std::uint32_t& width, std::uint32_t& height) const;
  void _OnViewpointModified(const char* name, KROBaseUnknown* publisher,
                            KRONotification* notification, KROSubscriberData viewIndex,
                            KROCallbackId id);
  void _OnViewpointReframed(const char* name, KROBaseUnknown* publisher,
                            KRONotification* notification, KROSubscriberData viewIndex,
                            KROCallbackId id);
  HRESULT _SendReframe(unsigned int viewIndex);
  void ChangeViewpoint(unsigned int viewIndex, KRO3DViewpoint* viewpoint);

  // Multiple viewpoints: the n-th displayed cell of a layout is view n.
  KRO3DViewpoint* GetViewpointFromViewIndex(unsigned int viewIndex);
  // The viewpoints of the displayed cells of the layout, empty when there is no layout on.
  std::vector<KRO3DViewpoint*> DisplayedLayoutViewpoints();
  void _OnMultiviewModified(const char* name, KROBaseUnknown* publisher,
                            KRONotification* notification, KROSubscriberData data,
                            KROCallbackId id);
  // Binds a streaming view (connected and active) to `viewpoint` unless it already shows it.
  void RebindIfStreaming(unsigned int viewIndex, KRO3DViewpoint* viewpoint);
  // What to subtract from a window position to get a position in the viewpoint's viewport;
  // with `flip`, measured from the top of the window.
  void GetMultiviewCursorOffset(KRO3DViewpoint& viewpoint, int& x, int& y, bool flip) const;

  // Frame reception.
  HRESULT _OnReceiveStream(unsigned int view, const VOZ::Parameters& record);
  // Drops the oldest frames of ordinary streaming while more than kMaxCumulatedEvents wait, under
  // the view's lock; how many went.
  std::uint32_t DropStaleFrames(ViewParameters& view);
  // The frame callback of WebRTC sessions: `pixels` are width × height RGBA pixels, `context` the
  // session's WebRTCFrameContext.
  static void _FrameReadyCB(const unsigned char* pixels, int width, int height, int reserved,
                            const void* context);
  // Queues a copy of a WebRTC picture in the self-sized layout; pictures of no size, or too large
  // for a frame, queue nothing.
  void QueueWebRTCFrame(std::int32_t viewIndex, const unsigned char* pixels, int width,
                        int height);
  // Decodes the H.264 packet of a record of `view`, whose lock the caller holds, into the view's
  // decodedFrame (self-sized layout) and gives the view's statistics a sample. E_FAIL when no
  // picture came out.
  HRESULT _H264Decode(unsigned int viewIndex, ViewParameters& view, const VOZ::Parameters& record,
                      const Vorn::Binary& packet);

  // The full-window background of a view: a rep whose material maps the view's texture over
  // the whole viewport. The new rep holds one reference for the caller.
  static KRO3DRep* CreateBackgroundRep();
  static void UpdateBackgroundRepTexture(KRO3DRep& rep, const IVisTexturePtr& texture);

  // Presentation, at the end of every draw of the window.
  void _OnSwap(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
               KROSubscriberData data, KROCallbackId id);
  void ApplyPendingFocusDistance(ViewParameters& view);
  // Turns a frame taken from the view's queue into its texture; true when an image was shown.
  bool PresentFrame(ViewParameters& view, const PendingFrame& frame);
  // Hands the view's queued pick, then error events to the host listeners, and pick events on
  // to the host's selection.
  void DispatchQueuedEvents(unsigned int view);

  // Pick answers, on answer threads.
  void _OnPick(unsigned int viewIndex, const VOZ::Parameters& answer, bool addModifier);
  void _OnPickTrap(unsigned int viewIndex, const VOZ::Parameters& answer, bool addModifier);
  void _OnMiddlePick(unsigned int viewIndex, const VOZ::Parameters& answer);
  void OnPickedNothing(unsigned int viewIndex, bool addModifier);
  // Queues the event `makeEvent` builds for the view's session unless it picked nothing.
  void QueuePickEvent(
      unsigned int viewIndex,
      const std::function<KROStreamingPickEvent*(const KROUnicodeString& sessionId)>& makeEvent);

  // Device forwarding.
  void _SendDeviceEventCB(const char* name, KROBaseUnknown* publisher,
                          KRONotification* notification, KROSubscriberData data, KROCallbackId id);
  static bool IsManagedMouseButton(int button);
  void SendClickPick(unsigned int view, KRO3DViewpoint& main, int button, int x, int y);

  HRESULT SendSceneCommand(unsigned int viewIndex, const char* function,
                           KROStreamingErrorEvent::Action action,
                           const std::function<void(VOZ::Parameters& request)>& write);
  void _OnResize(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
                 KROSubscriberData data, KROCallbackId id);
  void _OnExposeWindow(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
                       KROSubscriberData data, KROCallbackId id);
  KROGraphicWindow* GetWindow() const;

  std::uint32_t _TraceID;
  int _MainViewpointCallbackId = 0;
  int _EndingDrawCallbackId = 0;
  int _BackgroundChangedCallbackId = 0;
  int _ViewModeChangedCallbackId = 0;
  int _ResizeCallbackId = 0;
  int _DeviceActionCallbackId = 0;
  int _ExposeCallbackId = 0;
  std::unique_ptr<Vorn::Context> _Context;
  std::unique_ptr<VOZ::Commands> _Commands;
  bool _AutoDisconnect = true;
  // Both are read by answer threads.
  std::atomic<bool> _AutoHighlight{true};
  std::atomic<bool> _AddModifier{false};
  int _PressedButton = -1;
  int _PressedX = -1;
  int _PressedY = -1;
  // Written by a middle click, read by its answer, on another thread.
  std::mutex _MiddlePickMutex;
  KROMathPoint _MiddlePickOrigin;
  KROMathDirectionf _MiddlePickSight;
  KROPtr<KROVisInfiniteEnvironment> _SavedEnvironment;
  std::unique_ptr<Vorn::CASSession> _CASSession;  // survives Clean
  KROPtr<KRO3DStreamingIndicator> _Indicator;
  KROPtr<KROVisInfiniteEnvDeactivationOverload> _EnvironmentOverload;
  // The table lives apart, so that this header need not show what a view holds.
  const std::unique_ptr<ViewTable> _ViewTable;
  ViewTable& _Views;
  std::vector<std::unique_ptr<WebRTCFrameContext>> _WebRTCCallbackContexts;
  // The clock of the wait for a first picture; tests give their own.
  std::function<std::chrono::steady_clock::time_point()> _MonotonicClock =
      std::chrono::steady_clock::now;
  // Wall-clock milliseconds of H.264 receptions and decodes; tests give their own.
  std::function<std::uint64_t()> _WallClock;
};
