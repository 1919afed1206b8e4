// The divisions of a target, by the names its group entries (multi_entries.h,
// single_entries.h) take them by: the exact division of its division target where
// its begin.h names one (HMM_EXACT_DIVISION), true division otherwise.
#ifndef HMM_CORE_GENERIC_DIVISION_H
#define HMM_CORE_GENERIC_DIVISION_H

#ifdef HMM_EXACT_DIVISION
#include "generic/exact_calls.h"
#else
#include "generic/true_division.h"
#endif

#endif
