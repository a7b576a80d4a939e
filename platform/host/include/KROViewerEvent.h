#pragma once

#include "KRODevice.h"
#include "KRODeviceEvent.h"
#include "KRONotification.h"
#include "KROPickPath.h"
#include "KROPtr.h"
#include "KROVizViewer.h"

// What a viewer tells the manipulator of a picked rep: the device event behind the pick, the
// pick path (copied) and the visualization viewer and device it happened on.
class KROViewerEvent : public KRONotification {
  KRO_DECLARE_CLASS(KROViewerEvent)
 public:
  KROViewerEvent(KRODeviceEvent* deviceEvent, const KROPickPath& pickPath)
      : _DeviceEvent(deviceEvent), _PickPath(pickPath) {}

  KRODeviceEvent* GetDeviceEvent() const { return _DeviceEvent.Get(); }
  // Holds a reference; null detaches the device event.
  void SetDeviceEvent(KRODeviceEvent* deviceEvent) {
    _DeviceEvent = KROPtr<KRODeviceEvent>(deviceEvent);
  }
  const KROPickPath& GetPickPath() const { return _PickPath; }
  KROVizViewer* GetVizViewer() const { return _VizViewer.Get(); }
  void SetVizViewer(KROVizViewer* viewer) { _VizViewer = KROPtr<KROVizViewer>(viewer); }
  KRODevice* GetDevice() const { return _Device.Get(); }
  void SetDevice(KRODevice* device) { _Device = KROPtr<KRODevice>(device); }

 protected:
  ~KROViewerEvent() override;

 private:
  KROPtr<KRODeviceEvent> _DeviceEvent;
  const KROPickPath _PickPath;
  KROPtr<KROVizViewer> _VizViewer;
  KROPtr<KRODevice> _Device;
};
