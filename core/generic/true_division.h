#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// The divisions of a target that divides with true division only (no FMA): the
// names the group entries (multi_entries.h, single_entries.h) take them by.
typedef TrueDivisionPosteriors Posteriors;
typedef TrueDivisionPosteriorsWithSums PosteriorsWithSums;
inline TrueDivisionUpdate countUpdate(bool, const double*, std::int32_t) { return TrueDivisionUpdate{}; }
