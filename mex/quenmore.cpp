// quenmore: log-domain Viterbi paths of trajectories stored back to back.
//   path = quenmore(Q, lnH, iEnds)      % path: T-by-1 int32, 1-based states
#include <stdint.h>

#include "api/quenmore.h"
#include "argument_checks.h"
#include "mex.h"

enum { IN_Q, IN_LNH, IN_ENDS, IN_COUNT };
enum { OUT_PATH, OUT_COUNT };

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Check.
    if (nlhs != OUT_COUNT) {
        mexErrMsgTxt("One output argument required.");
    }
    if (nrhs != IN_COUNT) {
        mexErrMsgTxt("Three input arguments required.");
    }
    const int32_t T = (int32_t)mxGetM(prhs[IN_LNH]);
    const int32_t N = (int32_t)mxGetN(prhs[IN_LNH]);
    // The column count is asked for only once the row count matched.
    if ((int64_t)mxGetM(prhs[IN_Q]) != (int64_t)N || (int64_t)mxGetN(prhs[IN_Q]) != (int64_t)N) {
        mexErrMsgTxt("Q is not an N by N matrix (N = # columns in lnH).");
    }
    const int32_t K = endCount(prhs[IN_ENDS]);
    requireRealDoubleMatrix(prhs[IN_Q], "Q");
    requireRealDoubleMatrix(prhs[IN_LNH], "lnH");
    requireRealDoubleMatrix(prhs[IN_ENDS], "iEnds");
    const double* Q = mxGetPr(prhs[IN_Q]);
    const double* lnH = mxGetPr(prhs[IN_LNH]);
    const double* ends = mxGetPr(prhs[IN_ENDS]);
    // The decoder indexes rows by the ends and never compares them with T itself.
    requireValidEnds(ends, K, T);
    requireSomeState(N, "lnH");

    // Create.
    plhs[OUT_PATH] = mxCreateNumericMatrix(T, 1, mxINT32_CLASS, mxREAL);
    int32_t* path = (int32_t*)mxGetPr(plhs[OUT_PATH]);
    mxArray* previous = mxCreateDoubleMatrix(1, N, mxREAL);
    mxArray* current = mxCreateDoubleMatrix(1, N, mxREAL);
    mxArray* back = mxCreateNumericMatrix(T, N, mxINT32_CLASS, mxREAL);
    mxArray* candidate = mxCreateDoubleMatrix(N, 1, mxREAL);

    // Compute.
    hmm::multiTrajectoryViterbi(Q, lnH, T, N, ends, K, path, mxGetPr(previous), mxGetPr(current),
                                (int32_t*)mxGetPr(back), mxGetPr(candidate));

    // Destroy.
    mxDestroyArray(previous);
    mxDestroyArray(current);
    mxDestroyArray(candidate);
    mxDestroyArray(back);
}
