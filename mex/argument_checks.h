// Checks the gateways make beyond their fixed ones: inputs the computations could
// only misread (another class, complex or sparse storage, sizes past the 32-bit
// indices, trajectory ends that would index outside the state matrix).
// Each check ends the call through mexErrMsgTxt, before any array is created.
#ifndef HMM_MEX_ARGUMENT_CHECKS_H
#define HMM_MEX_ARGUMENT_CHECKS_H

#include <stdint.h>
#include <stdio.h>

#include "mex.h"

// Largest element count (and dimension) that 32-bit signed indices can address.
static const double kMaxElements = 2147483647.0;

static inline void raiseAbout(const char* name, const char* problem) {
    char message[160];
    snprintf(message, sizeof message, "%s %s", name, problem);
    mexErrMsgTxt(message);
}

// A real, full double matrix whose every dimension and element count fit 32-bit
// signed indices. Reading anything else through mxGetPr as doubles would read
// outside its data.
static inline void requireRealDoubleMatrix(const mxArray* a, const char* name) {
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
        raiseAbout(name, "must be a real, full double matrix.");
    }
    const double rows = (double)mxGetM(a);
    const double cols = (double)mxGetN(a);
    if (rows > kMaxElements || cols > kMaxElements || rows * cols > kMaxElements) {
        raiseAbout(name, "has more than 2^31-1 elements, which is not supported.");
    }
}

// The number of trajectory ends K of a 1-by-K or K-by-1 iEnds (K >= 1), its
// dimensions held in 32 bits as every size is; the element-count check on iEnds
// (requireRealDoubleMatrix) refuses one whose true dimensions do not fit them.
static inline int32_t endCount(const mxArray* iEnds) {
    const int32_t rows = (int32_t)mxGetM(iEnds);
    const int32_t cols = (int32_t)mxGetN(iEnds);
    if (rows == 1 && cols >= 1) {
        return cols;
    }
    if (cols == 1 && rows >= 1) {
        return rows;
    }
    mexErrMsgTxt("iEnds must be a 1-by-N or N-by-1 matrix.");
    return 0;  // not reached: mexErrMsgTxt does not return
}

// Trajectory ends as the computations truncate them must satisfy
// 1 <= e_1 < e_2 < ... < e_K <= T.
static inline void requireValidEnds(const double* ends, int32_t K, int32_t T) {
    int32_t previous = 0;
    for (int32_t k = 0; k < K; ++k) {
        const double v = ends[k];
        if (!(v > -2147483649.0 && v < 2147483648.0)) {
            mexErrMsgTxt("iEnds must hold finite values within the 32-bit integer range.");
        }
        const int32_t e = (int32_t)v;
        if (e <= previous) {
            mexErrMsgTxt("iEnds must increase strictly and start at 1 or more.");
        }
        if (e > T) {
            mexErrMsgTxt("iEnds outside range of data.");
        }
        previous = e;
    }
}

// A decoder picks one state per row: with rows but no column there is none to pick.
static inline void requireSomeState(int32_t N, const char* name) {
    if (N < 1) {
        raiseAbout(name, "must have at least one column: there is no state to choose.");
    }
}

#endif
