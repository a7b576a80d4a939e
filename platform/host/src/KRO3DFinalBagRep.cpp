/*
 * Registers KRO3DFinalBagRep as a kind of KRO3DBagRep, with a default destructor.
 */
#include "KRO3DFinalBagRep.h"

KRO_IMPLEMENT_CLASS(KRO3DFinalBagRep, KRO3DBagRep)

KRO3DFinalBagRep::~KRO3DFinalBagRep() = default;
