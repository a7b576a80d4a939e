/*
 * Rebuilds the viewer's indicator: the old one is released first, and a new one is made only when
 * the given view shows the main viewpoint.
 */
#include "KRO3DStreamingIndicator.h"
#include "KRO3DStreamingViewer.h"
#include "interaction/KRO3DStreamingIndicator.h"
#include "viewer/ViewTable.h"

void KRO3DStreamingViewer::UpdateIndicator(unsigned int viewIndex) {
  _Indicator = nullptr;
  KRO3DViewpoint* main = GetMain3DViewpoint();
  if (main && viewIndex < _Views.size() && _Views[viewIndex].viewpoint.Get() == main) {
    _Indicator = KROPtr<KRO3DStreamingIndicator>::Adopt(
        new KRO3DStreamingIndicator(this, "StreamingIndicator", viewIndex));
  }
}
