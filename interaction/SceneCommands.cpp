/*
 * Scene commands (highlight, clearing it, hide or show, probing envelope texts) all go through
 * SendSceneCommand. It takes parameters from the view's node under the view's lock, lets the
 * caller's writer fill them after the lock is released, then sends a non-blocking call whose
 * failure is accounted under the given action. ActivateAutoHighlight only sets the flag that later
 * pick requests and nothing-picked answers read.
 */
#include <memory>
#include <string>
#include <vector>

#include "VOZ/Node.h"
#include "camera/RemoteObjectTypes.h"
#include "KRO3DStreamingViewer.h"
#include "viewer/LockedView.h"

// Each command is one call to the view's rendering node; its effect shows in a later frame and
// a failure comes back as an error event. A pick answer sends one too, from its own thread.
HRESULT KRO3DStreamingViewer::SendSceneCommand(
    unsigned int viewIndex, const char* function, KROStreamingErrorEvent::Action action,
    const std::function<void(VOZ::Parameters& request)>& write) {
  VOZ::Parameters request;
  {
    LockedView view(_Views, viewIndex);
    // A missing view or node gives E_FAIL with nothing sent. S_OK only means the call was sent.
    if (!view || !view->clientNode) return E_FAIL;
    request = view->clientNode->CreateParameters();
  }
  // The writer runs outside the lock, so it must not rely on the view entry staying unchanged.
  write(request);
  VOZNonBlockingCall(viewIndex, function, 1, request, AccountedCallbacks(viewIndex, action));
  return S_OK;
}

HRESULT KRO3DStreamingViewer::Highlight(unsigned int viewIndex, const RepPaths& paths) {
  return SendSceneCommand(viewIndex, "streamingHighlight", KROStreamingErrorEvent::Highlight,
                          [&](VOZ::Parameters& request) {
                            request.WriteObjectArray("repIds", RemoteObjectType::kRepPath, paths);
                          });
}

HRESULT KRO3DStreamingViewer::EmptyHighlight(unsigned int viewIndex) {
  return SendSceneCommand(viewIndex, "streamingEmptyHighlight",
                          KROStreamingErrorEvent::EmptyHighlight, [](VOZ::Parameters&) {});
}

HRESULT KRO3DStreamingViewer::HideShow(unsigned int viewIndex, const RepPaths& paths, bool show) {
  return SendSceneCommand(viewIndex, "streamingHideShow", KROStreamingErrorEvent::HideShow,
                          [&](VOZ::Parameters& request) {
                            request.WriteObjectArray("repIds", RemoteObjectType::kRepPath, paths);
                            request.WriteBool("show", show);
                          });
}

HRESULT KRO3DStreamingViewer::UpdateProbingEnvelopes(unsigned int viewIndex,
                                                     const std::vector<KROUnicodeString>& texts) {
  return SendSceneCommand(viewIndex, "streamingUpdateProbingEnvelopes",
                          KROStreamingErrorEvent::UpdateProbingEnvelopes,
                          [&](VOZ::Parameters& request) {
                            // Each text is narrowed to a std::string, keeping the order of
                            // `texts`.
                            std::vector<std::string> narrow;
                            narrow.reserve(texts.size());
                            for (const KROUnicodeString& text : texts) {
                              narrow.push_back(text.ToStdString());
                            }
                            request.WriteStringArray("texts", narrow);
                          });
}

void KRO3DStreamingViewer::ActivateAutoHighlight(bool active) {
  // Later pick requests send it as "showHighlight", and an empty pick result clears the highlight
  // only when it is off.
  _AutoHighlight = active;
}
