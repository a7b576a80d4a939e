#pragma once

#include <vector>

#include "KROChildList.h"
#include "KRORep.h"
#include "KROResult.h"

// A group of the host's 2D overlay (annotations, markers), which may also hold reps shown in
// 3D. It is not a 3D rep: a selection that climbs through it has left the 3D scene.
class KRO2DBagRep : public KRORep {
  KRO_DECLARE_CLASS(KRO2DBagRep)
 public:
  KRO2DBagRep() : _Children(*this) {}

  // As KRO3DBagRep::AddChild and RemoveChild.
  HRESULT AddChild(KRORep* child) { return _Children.Add(child); }
  HRESULT RemoveChild(KRORep* child) { return _Children.Remove(child); }
  const std::vector<KROPtr<KRORep>>& GetChildren() const { return _Children.Get(); }

 protected:
  ~KRO2DBagRep() override;

 private:
  KROChildList<KRORep> _Children;
};
