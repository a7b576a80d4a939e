#pragma once

#include "KRO3DViewpoint.h"
#include "KROIndicator.h"
#include "KROPtr.h"

// The indicator of a 3D view: selects in the scene of its viewpoint.
class KRO3DIndicator : public KROIndicator {
  KRO_DECLARE_CLASS(KRO3DIndicator)
 public:
  KRO3DIndicator(KROCommand* father, const KROString& name, KRO3DViewpoint* viewpoint)
      : KROIndicator(father, name), _Viewpoint(viewpoint) {}

  KRO3DViewpoint* GetViewpoint() const { return _Viewpoint.Get(); }

 protected:
  ~KRO3DIndicator() override;

 private:
  KROPtr<KRO3DViewpoint> _Viewpoint;
};
