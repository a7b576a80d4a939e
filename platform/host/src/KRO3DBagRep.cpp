/*
 * Registers KRO3DBagRep as a kind of KRO3DRep, with a default destructor.
 */
#include "KRO3DBagRep.h"

KRO_IMPLEMENT_CLASS(KRO3DBagRep, KRO3DRep)

KRO3DBagRep::~KRO3DBagRep() = default;
