// Closes the AVX2-with-VL target's namespace and its region (see begin.h).
#undef HMM_TARGET_REGION
}  // namespace avx2vl
}  // namespace hmm
HMM_ISA_END
