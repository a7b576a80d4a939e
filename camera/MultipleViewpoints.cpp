/*
 * Maps the cells of a multi-viewpoint layout onto view indices and keeps each streaming view bound
 * to the viewpoint its index should show. While the layout is on, the n-th displayed cell belongs
 * to view n; otherwise view 0 follows the main viewpoint. After a layout change,
 * _OnMultiviewModified rebinds the covered views, clears the rest through ChangeViewpoint and
 * moves the streaming indicator to the view showing the main viewpoint.
 */
#include "KRO3DStreamingViewer.h"
#include "KROI3DMultiViewpointViewer.h"
#include "interaction/KRO3DStreamingIndicator.h"
#include "viewer/ViewTable.h"

namespace {

// The layout interface of a viewer, held for the length of a scope.
class LayoutAccess {
 public:
  explicit LayoutAccess(KROBaseUnknown& viewer) {
    void* layout = nullptr;
    // Without the interface _Layout stays null; DisplayedViewpoints uses it unchecked, so callers
    // test IsOn first.
    if (SUCCEEDED(viewer.QueryInterface(IID_KROI3DMultiViewpointViewer, &layout))) {
      _Layout = static_cast<KROI3DMultiViewpointViewer*>(layout);
    }
  }
  LayoutAccess(const LayoutAccess&) = delete;
  LayoutAccess& operator=(const LayoutAccess&) = delete;
  ~LayoutAccess() {
    if (_Layout) _Layout->Release();
  }

  bool IsOffered() const { return _Layout != nullptr; }
  bool IsOn() const { return _Layout && _Layout->IsMultiViewpointLayoutOn() != 0; }

  // The viewpoints of the displayed cells, in layout order: the n-th is view n's.
  std::vector<KRO3DViewpoint*> DisplayedViewpoints() const {
    std::vector<KRO3DViewpoint*> displayed;
    KRORawCollPV cells;
    _Layout->GetViewpointCells(cells);
    // The collection runs from 1 to Size(); skipped cells do not count, so positions number shown
    // cells only.
    for (int index = 1; index <= cells.Size(); ++index) {
      const auto* cell = static_cast<const KROViewpointCell*>(cells[index]);
      KRO3DViewpoint* viewpoint = cell ? cell->GetViewpoint() : nullptr;
      if (viewpoint && viewpoint->CanBeDisplayed() && viewpoint->GetDisplayFlag() != 0) {
        displayed.push_back(viewpoint);
      }
    }
    return displayed;
  }

 private:
  KROI3DMultiViewpointViewer* _Layout = nullptr;
};

}  // namespace

std::vector<KRO3DViewpoint*> KRO3DStreamingViewer::DisplayedLayoutViewpoints() {
  LayoutAccess layout(*this);
  return layout.IsOn() ? layout.DisplayedViewpoints() : std::vector<KRO3DViewpoint*>{};
}

KRO3DViewpoint* KRO3DStreamingViewer::GetViewpointFromViewIndex(unsigned int viewIndex) {
  const std::vector<KRO3DViewpoint*> displayed = DisplayedLayoutViewpoints();
  if (viewIndex < displayed.size()) return displayed[viewIndex];
  // Example: with three displayed cells, index 2 gets the third and index 3 null; with the layout
  // off, only index 0 resolves, to the main viewpoint.
  return viewIndex == 0 ? GetMain3DViewpoint() : nullptr;
}

void KRO3DStreamingViewer::RebindIfStreaming(unsigned int viewIndex, KRO3DViewpoint* viewpoint) {
  ViewParameters& view = _Views[viewIndex];
  // Views already on this viewpoint, without a client node or inactive keep their binding.
  if (view.viewpoint.Get() == viewpoint || !view.clientNode || !view.active) return;
  UnsetViewpoint(view);
  SetupViewpoint(view, viewIndex, viewpoint);
}

void KRO3DStreamingViewer::_OnMultiviewModified(const char* name, KROBaseUnknown*, KRONotification*,
                                                KROSubscriberData, KROCallbackId) {
  if (_Views.empty()) return;
  KRO3DViewpoint* main = GetMain3DViewpoint();

  std::size_t first = 0;
  {
    LayoutAccess layout(*this);
    if (name && layout.IsOn()) {
      const std::vector<KRO3DViewpoint*> displayed = layout.DisplayedViewpoints();
      for (std::size_t n = 0; n < displayed.size(); ++n) {
        if (n < _Views.size()) RebindIfStreaming(static_cast<unsigned int>(n), displayed[n]);
        if (displayed[n] == main) UpdateIndicator(static_cast<unsigned int>(n));
      }
      // With no cell displayed, first stays 0 and view 0 falls back to the main viewpoint.
      first = displayed.size();
    }
    if (first == 0) {
      if (!main && _AutoDisconnect) {
        DisconnectView(_Views[0]);
      } else {
        RebindIfStreaming(0, main);
      }
      // A viewer offering the layout keeps the indicator on view 0 even while the layout is off.
      if (layout.IsOffered()) {
        UpdateIndicator(0);
      } else if (_Indicator) {
        _Indicator->Detach();
      }
      first = 1;
    }
  }
  // Example: four views and two displayed cells leave views 2 and 3 without a viewpoint.
  for (std::size_t index = first; index < _Views.size(); ++index) {
    ChangeViewpoint(static_cast<unsigned int>(index), nullptr);
  }
}

void KRO3DStreamingViewer::ChangeViewpoint(unsigned int viewIndex, KRO3DViewpoint* viewpoint) {
  if (viewIndex >= _Views.size()) return;
  ViewParameters& view = _Views[viewIndex];
  if (!viewpoint && _AutoDisconnect) {
    DisconnectView(view);
    return;
  }
  RebindIfStreaming(viewIndex, viewpoint);
}

void KRO3DStreamingViewer::GetMultiviewCursorOffset(KRO3DViewpoint& viewpoint, int& x, int& y,
                                                    bool flip) const {
  float originX = 0, originY = 0, width = 0, height = 0;
  viewpoint.GetViewport(originX, originY, width, height);
  x = static_cast<int>(originX);
  y = static_cast<int>(originY);
  const int viewportHeight = static_cast<int>(height);
  // Flipping to a top-down y needs a positive height: origin y 100, height 200 in a 600-pixel
  // window gives 300.
  if (flip && viewportHeight > 0) {
    y = static_cast<int>(GetSupport()->GetHeight()) - y - viewportHeight;
  }
}
