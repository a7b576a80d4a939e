#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "KRO3DViewpoint.h"
#include "KROMath.h"
#include "KROPtr.h"
#include "KRORep.h"

// What a pick found in a viewpoint: the reps from below the viewpoint's root down to the picked
// one, then the indices of sub-elements inside the last rep, and where the pick hit.
class KROPickPath {
 public:
  explicit KROPickPath(KRO3DViewpoint* viewpoint) : _Viewpoint(viewpoint) {}

  KRO3DViewpoint* GetViewpoint() const { return _Viewpoint.Get(); }

  // Opens the next element of the path; Load(rep) fills the element last opened.
  void Push() { _Reps.emplace_back(); }
  // Holds a reference; false when no element is open.
  bool Load(KRORep* rep);
  // Appends a sub-element index below the last rep.
  void Load(int subElementIndex) { _SubElementIndices.push_back(subElementIndex); }
  void SetIntersection(const KROMathPoint& point) { _Intersection = point; }

  const std::vector<KROPtr<KRORep>>& GetReps() const { return _Reps; }
  const std::vector<int>& GetSubElementIndices() const { return _SubElementIndices; }
  const std::optional<KROMathPoint>& GetIntersection() const { return _Intersection; }

 private:
  KROPtr<KRO3DViewpoint> _Viewpoint;
  std::vector<KROPtr<KRORep>> _Reps;
  std::vector<int> _SubElementIndices;
  std::optional<KROMathPoint> _Intersection;
};

// Pick paths of a multi-selection, in order; owns them.
class KROPickPathList {
 public:
  // Takes over `path`; null is ignored.
  KROPickPathList& operator+=(KROPickPath* path) {
    if (path) _Paths.emplace_back(path);
    return *this;
  }
  int Size() const { return static_cast<int>(_Paths.size()); }
  const KROPickPath& operator[](int index) const { return *_Paths[static_cast<size_t>(index)]; }

 private:
  std::vector<std::unique_ptr<KROPickPath>> _Paths;
};
