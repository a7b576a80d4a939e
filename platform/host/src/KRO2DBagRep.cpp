/*
 * Registers KRO2DBagRep's class information under KRORep, with a default destructor.
 */
#include "KRO2DBagRep.h"

KRO_IMPLEMENT_CLASS(KRO2DBagRep, KRORep)

KRO2DBagRep::~KRO2DBagRep() = default;
