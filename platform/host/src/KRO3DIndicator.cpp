/*
 * Registers KRO3DIndicator as a kind of KROIndicator, with a default destructor.
 */
#include "KRO3DIndicator.h"

KRO_IMPLEMENT_CLASS(KRO3DIndicator, KROIndicator)

KRO3DIndicator::~KRO3DIndicator() = default;
