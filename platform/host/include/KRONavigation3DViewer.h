#pragma once

#include <cstdint>

#include "KRO3DIndicator.h"
#include "KRO3DViewpoint.h"
#include "KROCommand.h"
#include "KRODialog.h"
#include "KROGraphicSupport.h"
#include "KROI3DMultiViewpointViewer.h"
#include "KROPtr.h"
#include "KROString.h"
#include "KROVizViewer.h"

// The host's navigation 3D viewer: a drawing support (a window unless the flags ask for a
// plain support), a visualization viewer and a main viewpoint, which a window displays. Drags of
// the selection button in its window go to the indicator installed in it.
class KRONavigation3DViewer : public KROCommand {
  KRO_DECLARE_CLASS(KRONavigation3DViewer)
 public:
  // Flag bit: draw on a plain KROGraphicSupport instead of a KROGraphicWindow.
  static constexpr unsigned long kPlainSupport = 0x1;

  KRONavigation3DViewer(KRODialog* parent, const KROString& name, std::uint64_t style, int width,
                        int height, unsigned long flags);

  KRO_DECLARE_NOTIFICATION(VIEWER_MAINVIEWPOINT_CHANGED)
  KRO_DECLARE_NOTIFICATION(VIEWER_VIEWMODE_CHANGED)
  KRO_DECLARE_NOTIFICATION(VIEWER_BACKGROUND_CHANGED)

  KROGraphicSupport* GetSupport() const { return _Support.Get(); }
  KROVizViewer* GetVizViewer() const { return _VizViewer.Get(); }
  KRO3DViewpoint* GetMain3DViewpoint() const { return _MainViewpoint.Get(); }
  void SetMain3DViewpoint(KRO3DViewpoint* viewpoint);

  // A viewer offers the multi-viewpoint interface (IID_KROI3DMultiViewpointViewer) only while
  // it has a layout; null takes it away.
  void SetMultiViewpointLayout(KROMultiViewpointLayout* layout);
  HRESULT QueryInterface(const IID& iid, void** out) override;
  KRODialog* GetParent() const { return _Parent; }
  const KROString& GetName() const { return _Name; }

  // The button whose drags select.
  static constexpr int kSelectionButton = 1;

  // Installs `indicator` for `placement` and returns the indicator it replaces. The viewer does
  // not hold installed indicators: an indicator leaves the viewer when it is destroyed. Null
  // puts the viewer's own indicator back. Only placement 0, the 3D view's, exists here; others
  // install nothing and return null.
  KROIndicator* SetIndicator(KROIndicator* indicator, int placement);
  KROIndicator* GetIndicator() const { return _InstalledIndicator; }

  // Asks the support to redraw; callable from any thread.
  void Draw() { _Support->Draw(); }

  // Resource names of the viewer's class chain, most derived first: index 0 is this class's.
  virtual KROString GetResourceFilename(int index) const;

 protected:
  ~KRONavigation3DViewer() override;

 private:
  void OnDeviceAction(const char* name, KROBaseUnknown* publisher, KRONotification* notification,
                      KROSubscriberData data, KROCallbackId id);

  KRODialog* const _Parent;
  const KROString _Name;
  const KROPtr<KROGraphicSupport> _Support;
  const KROPtr<KROVizViewer> _VizViewer;
  KROPtr<KRO3DViewpoint> _MainViewpoint;
  KROPtr<KROMultiViewpointLayout> _Layout;
  const KROPtr<KRO3DIndicator> _OwnIndicator;
  KROIndicator* _InstalledIndicator;
  KROCallbackId _DeviceActionCallbackId = 0;
  bool _Selecting = false;
};
