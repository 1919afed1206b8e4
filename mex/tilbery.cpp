// tilbery: expected transition counts of one trajectory from its forward and
// backward variables.
//   counts = tilbery(alpha, beta, qst, Q)
#include <stdint.h>

#include "api/tilbery.h"
#include "argument_checks.h"
#include "mex.h"

// Checks four matrices, allocates an N by N result and an N by N work block, and passes plain
// pointers to hmm::accumulateTransitionCounts. The first argument sets T and N, and the other
// three are measured against it before any data pointer is taken. A failed check ends the call
// through mexErrMsgTxt, so the later steps can rely on matching sizes.
enum { IN_ALPHA, IN_BETA, IN_QST, IN_Q, IN_COUNT };
enum { OUT_COUNTS, OUT_COUNT };

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Check.
    if (nlhs != OUT_COUNT) {
        mexErrMsgTxt("One output argument required.");
    }
    if (nrhs != IN_COUNT) {
        mexErrMsgTxt("Four input argument required.");
    }
    const int32_t T = (int32_t)mxGetM(prhs[IN_ALPHA]);
    const int32_t N = (int32_t)mxGetN(prhs[IN_ALPHA]);
    // Both sides are compared at 64 bits, since narrowing the real size would let a beta of T +
    // 2^32 rows pass as T.
    if ((int64_t)mxGetM(prhs[IN_BETA]) != (int64_t)T || (int64_t)mxGetN(prhs[IN_BETA]) != (int64_t)N) {
        mexErrMsgTxt("Beta has different size than alpha.");
    }
    if ((int64_t)mxGetM(prhs[IN_QST]) != (int64_t)T || (int64_t)mxGetN(prhs[IN_QST]) != (int64_t)N) {
        mexErrMsgTxt("qst has different size than alpha.");
    }
    if ((int64_t)mxGetM(prhs[IN_Q]) != (int64_t)N || (int64_t)mxGetN(prhs[IN_Q]) != (int64_t)N) {
        mexErrMsgTxt("Q is not an N by N matrix.");
    }
    requireRealDoubleMatrix(prhs[IN_ALPHA], "alpha");
    requireRealDoubleMatrix(prhs[IN_BETA], "beta");
    requireRealDoubleMatrix(prhs[IN_QST], "qst");
    requireRealDoubleMatrix(prhs[IN_Q], "Q");

    // Create.
    plhs[OUT_COUNTS] = mxCreateDoubleMatrix(N, N, mxREAL);
    double* counts = mxGetPr(plhs[OUT_COUNTS]);
    const double* alpha = mxGetPr(prhs[IN_ALPHA]);
    const double* beta = mxGetPr(prhs[IN_BETA]);
    const double* qst = mxGetPr(prhs[IN_QST]);
    const double* Q = mxGetPr(prhs[IN_Q]);
    // Scratch for the kernel, needed only until the counts are written.
    mxArray* block = mxCreateDoubleMatrix(N, N, mxREAL);

    // Compute.
    hmm::accumulateTransitionCounts(alpha, beta, qst, Q, T, N, counts, mxGetPr(block));

    // Destroy.
    mxDestroyArray(block);
}
