// Closes the AVX-512 target's namespace and its region (see begin.h).
#undef HMM_TARGET_REGION
}  // namespace avx512
}  // namespace hmm
HMM_ISA_END
