#pragma once

#include "KRO3DBagRep.h"

// A bag that stands for one object of the scene: the host selects it as a whole.
class KRO3DFinalBagRep : public KRO3DBagRep {
  KRO_DECLARE_CLASS(KRO3DFinalBagRep)
 public:
  KRO3DFinalBagRep() = default;
  KRO3DFinalBagRep(const KRO3DFinalBagRep& other) = default;
  KRO3DFinalBagRep& operator=(const KRO3DFinalBagRep& other) = default;

 protected:
  ~KRO3DFinalBagRep() override;
};
