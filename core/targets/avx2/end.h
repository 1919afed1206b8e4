// Closes the AVX2 target's namespace and its region (see begin.h).
#undef HMM_TARGET_REGION
}  // namespace avx2
}  // namespace hmm
HMM_ISA_END
