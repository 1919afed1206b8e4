// Closes the SSE2 target's namespace (see begin.h).
#undef HMM_TARGET_REGION
}  // namespace sse2
}  // namespace hmm

