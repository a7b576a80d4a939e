#pragma once

#include <algorithm>
#include <vector>

#include "KROPtr.h"
#include "KRORep.h"
#include "KROResult.h"

// The children of a group rep, in the order they were added. Holds one reference to each and
// keeps each child's list of parents in step, including when the group goes away first.
template <class Child>
class KROChildList {
 public:
  explicit KROChildList(KRORep& owner) : _Owner(owner) {}
  KROChildList(const KROChildList&) = delete;
  KROChildList& operator=(const KROChildList&) = delete;
  ~KROChildList() {
    for (const KROPtr<Child>& child : _Children) std::erase(child->_Parents, &_Owner);
  }

  // E_INVALIDARG for null and for a rep that would close a cycle (the owner or one of its
  // ancestors): a cycle would keep its reps alive forever and make every walk endless. S_FALSE
  // when already a child.
  HRESULT Add(Child* child) {
    if (!child || IsAncestorOrSelf(*child, _Owner)) return E_INVALIDARG;
    if (Contains(child)) return S_FALSE;
    _Children.emplace_back(child);
    child->_Parents.push_back(&_Owner);
    return S_OK;
  }
  // E_INVALIDARG for null, S_FALSE when not a child.
  HRESULT Remove(Child* child) {
    if (!child) return E_INVALIDARG;
    const auto found = std::find_if(_Children.begin(), _Children.end(),
                                    [child](const KROPtr<Child>& c) { return c.Get() == child; });
    if (found == _Children.end()) return S_FALSE;
    std::erase(child->_Parents, &_Owner);
    _Children.erase(found);
    return S_OK;
  }
  bool Contains(const Child* child) const {
    return std::any_of(_Children.begin(), _Children.end(),
                       [child](const KROPtr<Child>& c) { return c.Get() == child; });
  }
  const std::vector<KROPtr<Child>>& Get() const { return _Children; }

 private:
  static bool IsAncestorOrSelf(const KRORep& candidate, const KRORep& rep) {
    if (&candidate == &rep) return true;
    return std::any_of(rep._Parents.begin(), rep._Parents.end(),
                       [&](const KRORep* parent) { return IsAncestorOrSelf(candidate, *parent); });
  }

  KRORep& _Owner;
  std::vector<KROPtr<Child>> _Children;
};
