#pragma once

#include <vector>

#include "KRO3DRep.h"
#include "KROChildList.h"
#include "KROResult.h"

// A rep that groups other 3D reps, drawn in the order they were added.
class KRO3DBagRep : public KRO3DRep {
  KRO_DECLARE_CLASS(KRO3DBagRep)
 public:
  KRO3DBagRep() : _Children(*this) {}
  KRO3DBagRep(const KRO3DBagRep& other) : KRO3DRep(other), _Children(*this) {}
  // A bag's children are its own: assignment copies the rep's settings, not its place in the
  // graph.
  KRO3DBagRep& operator=(const KRO3DBagRep& other) {
    KRO3DRep::operator=(other);
    return *this;
  }

  // Holds a reference to `child`. E_INVALIDARG for null and for a rep that would make the graph
  // a cycle (this bag or one of its ancestors); S_FALSE when already a child.
  HRESULT AddChild(KRO3DRep* child) { return _Children.Add(child); }
  // Drops the reference; E_INVALIDARG for null, S_FALSE when not a child.
  HRESULT RemoveChild(KRO3DRep* child) { return _Children.Remove(child); }
  const std::vector<KROPtr<KRO3DRep>>& GetChildren() const { return _Children.Get(); }

 protected:
  ~KRO3DBagRep() override;

 private:
  KROChildList<KRO3DRep> _Children;
};
