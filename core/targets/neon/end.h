// Closes the NEON target's namespace (see begin.h).
#undef HMM_TARGET_REGION
}  // namespace neon
}  // namespace hmm
