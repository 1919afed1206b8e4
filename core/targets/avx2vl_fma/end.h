// Closes the AVX2-with-VL exact division's namespace and its region (see begin.h).
#undef HMM_TARGET_REGION
#undef HMM_FMA_REGION
#undef HMM_WIDE_COUNT_PASS
}  // namespace avx2vl_fma
}  // namespace hmm
HMM_ISA_END
