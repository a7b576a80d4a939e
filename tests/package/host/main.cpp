// A host that knows krostream only through its installed headers: it makes a viewer, a proxy rep
// and an event, and checks what a host sees before any connection.
#include <cstdio>
#include <string>

#include "KRO3DStreamingProxyRep.h"
#include "KRO3DStreamingViewer.h"
#include "KRODialog.h"
#include "KROStreamingPickEvent.h"

namespace {

int failures = 0;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "tiny host: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  KRODialog dialog("tiny host");
  auto* viewer = new KRO3DStreamingViewer(&dialog, "viewer", 0, 320, 200, 0);
  Check(std::string(viewer->IsA()) == "KRO3DStreamingViewer", "the viewer names its class");
  Check(!viewer->IsViewActive(0), "no view is active before connecting");
  Check(viewer->ConnectView(0, {"session-A", "RenderServer", Vis::kJpegSession}) ==
            E_INVALID_STATE,
        "connecting a view needs connection parameters first");
  Check(viewer->GetViewIndexFromSessionID("session-A") == -1, "no view knows the session");

  KRO3DStreamingProxyRep* rep = KRO3DStreamingProxyRep::CreateRep("session-A", "part-1");
  Check(rep != nullptr, "a proxy rep is made for a remote object");
  if (rep) rep->Release();

  Vis::RepPath path;
  path.repIDs.emplace_back("part-1");
  auto* pick = new KROStreamingPickEvent("session-A", 0, path, {1, 2, 3}, {}, false);
  Check(pick->GetPickedObjects().size() == 1, "a pick event holds its path");
  pick->Release();
  viewer->Release();

  std::puts(failures == 0 ? "tiny host: ok" : "tiny host: failed");
  return failures == 0 ? 0 : 1;
}
