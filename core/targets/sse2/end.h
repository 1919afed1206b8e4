// Closes the target (see begin.h).
#undef HMM_TARGET
#undef HMM_TARGET_ISA_BEGIN
#undef HMM_TARGET_ISA_END
