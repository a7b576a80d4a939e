/*
 * Builds and tears down the streaming viewer. The constructor gives each viewer a trace number
 * from a shared counter, a view table that _Views refers to and a wall clock, and on a window
 * subscribes to its expose event. Clean disconnects every view, empties the table, removes the
 * connection's callbacks and drops commands and context. The destructor removes the expose
 * callback, then runs Clean and releases what remains.
 */
#include "KRO3DStreamingViewer.h"

#include "KROGraphicWindow.h"
#include "KROVisInfiniteEnvironment.h"
#include "VOZ/Commands.h"
#include "Vorn/CASSession.h"
#include "Vorn/Context.h"
#include "frames/WebRTCFrameContext.h"
#include "interaction/KRO3DStreamingIndicator.h"
#include "viewer/ViewTable.h"
#include "viewer/WallClock.h"

KRO_IMPLEMENT_CLASS(KRO3DStreamingViewer, KRONavigation3DViewer)
KRO_IMPLEMENT_NOTIFICATION(KRO3DStreamingViewer, STREAMING_ERROR)
KRO_IMPLEMENT_NOTIFICATION(KRO3DStreamingViewer, STREAMING_FRAME)
KRO_IMPLEMENT_NOTIFICATION(KRO3DStreamingViewer, STREAMING_PICK)

const KROUnicodeString KRO3DStreamingViewer::kEmptyString;
// The first viewer gets trace number 0, the next 1, and so on.
std::uint32_t KRO3DStreamingViewer::s_TracesIDCounter = 0;

KRO3DStreamingViewer::KRO3DStreamingViewer(KRODialog* parent, const KROString& name,
                                           std::uint64_t style, int width, int height,
                                           unsigned long flags)
    : KRONavigation3DViewer(parent, name, style, width, height, flags),
      _TraceID(s_TracesIDCounter++),
      _ViewTable(std::make_unique<ViewTable>()),
      _Views(*_ViewTable),
      _WallClock(WallClockMilliseconds) {
  // Until its window is first exposed the viewer shows nothing; a support that is not a
  // window is never exposed, so it counts as exposed from the start.
  if (KROGraphicWindow* window = GetWindow()) {
    _ExposeCallbackId =
        static_cast<int>(AddCallback(window, KROGraphicWindow::GRAPHICWINDOW_EXPOSE(),
                                     &KRO3DStreamingViewer::_OnExposeWindow, 0));
  }
}

// Clean does not remove the expose callback, so it goes here.
KRO3DStreamingViewer::~KRO3DStreamingViewer() {
  if (_ExposeCallbackId != 0) {
    RemoveCallback(GetWindow(), static_cast<KROCallbackId>(_ExposeCallbackId));
    _ExposeCallbackId = 0;
  }
  Clean();
  _Indicator = nullptr;
  _WebRTCCallbackContexts.clear();
  _Views.Clear();
  _CASSession.reset();
}

KROGraphicWindow* KRO3DStreamingViewer::GetWindow() const {
  KROGraphicSupport* support = GetSupport();
  if (!support || !support->IsAKindOf(KROGraphicWindow::ClassName())) return nullptr;
  return static_cast<KROGraphicWindow*>(support);
}

// Each view is disconnected before the table is cleared. A callback id of 0 means none is held,
// and each id is reset to 0 so that a second Clean removes nothing twice.
void KRO3DStreamingViewer::Clean() {
  for (std::size_t index = 0; index < _Views.size(); ++index) {
    ViewParameters& entry = _Views[index];
    DisconnectView(entry);
    entry.backgroundRep = nullptr;
  }
  _Views.Clear();
  UpdateIndicator(0);
  _WebRTCCallbackContexts.clear();

  auto removeCallback = [this](KROEventSubscriber* publisher, int& id) {
    if (id != 0) RemoveCallback(publisher, static_cast<KROCallbackId>(id));
    id = 0;
  };
  // Without a window, the window and view mode callbacks are left as they are; the main viewpoint
  // callback on the viewer itself is removed either way.
  if (KROGraphicWindow* window = GetWindow()) {
    removeCallback(window, _DeviceActionCallbackId);
    removeCallback(window, _ResizeCallbackId);
    removeCallback(GetVizViewer(), _ViewModeChangedCallbackId);
    removeCallback(window, _EndingDrawCallbackId);
  }
  removeCallback(this, _MainViewpointCallbackId);

  _SavedEnvironment = nullptr;
  _Commands.reset();
  _Context.reset();
}

bool KRO3DStreamingViewer::IsViewActive(unsigned int index) const {
  return index < _Views.size() && _Views[index].active;
}

int KRO3DStreamingViewer::GetViewIndexFromSessionID(const KROUnicodeString& id) const {
  for (std::size_t index = 0; index < _Views.size(); ++index) {
    if (_Views[index].sessionId == id) return static_cast<int>(index);
  }
  return -1;
}

// Index 0 is this class's own resource; higher indexes shift down by one to the base class, so 1
// asks the base for 0.
KROString KRO3DStreamingViewer::GetResourceFilename(int index) const {
  if (index <= 0) return "KRO3DStreamingViewer";
  return KRONavigation3DViewer::GetResourceFilename(index - 1);
}
