// Closes the AVX-512 exact division's namespace and its region (see begin.h).
#undef HMM_TARGET_REGION
#undef HMM_FMA_REGION
}  // namespace avx512_fma
}  // namespace hmm
HMM_ISA_END
