#pragma once

#include <vector>

#include "KROBaseUnknown.h"
#include "KROManipulator.h"
#include "KROPtr.h"

// Root of every representation of the scene graph, 2D or 3D. A rep knows the groups that hold
// it (its parents, in the order they adopted it), so that a selection can climb from a rep to
// the root of its viewpoint, and may carry the manipulator that handles picks on it.
class KRORep : public KROBaseUnknown {
  KRO_DECLARE_CLASS(KRORep)
 public:
  KRORep() = default;
  // A copy has no parents yet; its place in the graph is its own, also across assignment.
  KRORep(const KRORep& other) : KROBaseUnknown(other), _Manipulator(other._Manipulator) {}
  KRORep& operator=(const KRORep& other) {
    _Manipulator = other._Manipulator;
    return *this;
  }

  virtual bool IsA3DRep() const { return false; }

  int GetNbParents() const { return static_cast<int>(_Parents.size()); }
  // Not owned: a parent holds a reference to each of its children, not the other way round.
  const std::vector<KRORep*>& GetParents() const { return _Parents; }

  // Holds a reference; null removes it.
  void SetManipulator(KROManipulator* manipulator);
  KROManipulator* GetManipulator() const { return _Manipulator.Get(); }

 protected:
  ~KRORep() override;

 private:
  template <class Child>
  friend class KROChildList;

  std::vector<KRORep*> _Parents;
  KROPtr<KROManipulator> _Manipulator;
};
