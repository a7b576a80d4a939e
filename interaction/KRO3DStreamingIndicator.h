#pragma once

#include "KRO3DIndicator.h"
#include "KROPtr.h"

class KRO3DStreamingViewer;

// The indicator of the view that shows the main viewpoint. It stands in for the host indicator
// it replaces (same father, trap style and multi-selection behaviour, handed back when it goes)
// and sends each completed selection trap to the view's rendering node: a click as a point pick,
// a rectangle or polygon as an area pick.
class KRO3DStreamingIndicator : public KRO3DIndicator {
  KRO_DECLARE_CLASS(KRO3DStreamingIndicator)
 public:
  // Installs itself in `viewer` at once.
  KRO3DStreamingIndicator(KRO3DStreamingViewer* viewer, const KROString& name,
                          unsigned int viewIndex);

  // Follows the trap manager the host base uses now, then begins as the base does.
  MInfo BeginManipulate(KRONotification* notification, KROManipulator* from) override;
  void OnTrapCompleted(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
                       KROSubscriberData data, KROCallbackId id);
  // Gives up the trap subscription and the replaced indicator, which is not put back.
  void Detach();

 protected:
  // Puts the replaced indicator back, with this one's trap style and behaviour.
  ~KRO3DStreamingIndicator() override;

 private:
  void Unsubscribe();
  void SendPointPick(float x, float y);
  void SendAreaPick(int pointCount, const float* points);

  KRO3DStreamingViewer* const _Viewer;
  const unsigned int _ViewIndex;
  KROPtr<KROIndicator> _PreviousIndicator;
  KROPtr<KROVizSelectionTrapManager> _TrapManager;
  KROCallbackId _TrapCallbackId = 0;
};
