#include "KRO3DStreamingViewer.h"
#include "VOZ/Callbacks.h"
#include "VOZ/Node.h"
#include "viewer/ViewParameters.h"
#include "viewer/ViewTable.h"

// Outside the call accounting: a picture on request is no change of what the view shows. The
// answer is handled on this thread before CallAndWait returns, so `image` is written here only.
HRESULT KRO3DStreamingViewer::GetImage(unsigned int viewIndex, std::uint32_t& width,
                                       std::uint32_t& height, std::uint8_t& extension,
                                       std::uint32_t quality, std::vector<std::uint8_t>& image) {
  if (viewIndex >= _Views.size() || !_Views[viewIndex].clientNode) return E_FAIL;
  const ViewParameters& view = _Views[viewIndex];
  VOZ::Parameters request = view.clientNode->CreateParameters();
  if (FAILED(request.WriteUint32("width", width)) ||
      FAILED(request.WriteUint32("height", height)) ||
      FAILED(request.WriteUint32("quality", quality)) ||
      FAILED(request.WriteUint8("extension", extension))) {
    return E_FAIL;
  }
  const VOZ::Callbacks callbacks(
      [&image](const VOZ::Parameters& answer) { return answer.ReadUint8Array("image", image); },
      [this, viewIndex](const VOZ::Parameters& error) {
        // Capture failures share the probing envelopes' action.
        RegisterFailedAction(viewIndex, KROStreamingErrorEvent::UpdateProbingEnvelopes, error);
        return E_FAIL;
      });
  view.clientNode->CallAndWait(view.nodeId, "getImage", 1, request, callbacks);
  return S_OK;
}
