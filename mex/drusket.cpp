// drusket: log-domain Viterbi path of one trajectory.
//   path = drusket(Q, lnqst)      % path: T-by-1 doubles, 1-based states
#include <stdint.h>

#include "api/drusket.h"
#include "argument_checks.h"
#include "mex.h"

enum { IN_Q, IN_LNQST, IN_COUNT };
enum { OUT_PATH, OUT_COUNT };

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Check.
    if (nlhs != OUT_COUNT) {
        mexErrMsgTxt("One output argument required.");
    }
    if (nrhs != IN_COUNT) {
        mexErrMsgTxt("Two input argument required.");
    }
    const int32_t T = (int32_t)mxGetM(prhs[IN_LNQST]);
    const int32_t N = (int32_t)mxGetN(prhs[IN_LNQST]);
    // The column count is asked for only once the row count matched.
    if ((int64_t)mxGetM(prhs[IN_Q]) != (int64_t)N || (int64_t)mxGetN(prhs[IN_Q]) != (int64_t)N) {
        mexErrMsgTxt("Q is not an N by N matrix (N = # columns in lnqst).");
    }
    requireRealDoubleMatrix(prhs[IN_Q], "Q");
    requireRealDoubleMatrix(prhs[IN_LNQST], "lnqst");
    // An empty trace decodes to an empty path, whatever its width; a row needs a state.
    if (T > 0) {
        requireSomeState(N, "lnqst");
    }

    const double* Q = mxGetPr(prhs[IN_Q]);
    const double* lnqst = mxGetPr(prhs[IN_LNQST]);

    // Create.
    plhs[OUT_PATH] = mxCreateNumericMatrix(T, 1, mxDOUBLE_CLASS, mxREAL);
    double* path = mxGetPr(plhs[OUT_PATH]);
    mxArray* previous = mxCreateDoubleMatrix(1, N, mxREAL);
    mxArray* current = mxCreateDoubleMatrix(1, N, mxREAL);
    mxArray* back = mxCreateNumericMatrix(T, N, mxDOUBLE_CLASS, mxREAL);
    mxArray* candidate = mxCreateDoubleMatrix(N, 1, mxREAL);

    // Compute.
    hmm::singleTrajectoryViterbi(Q, lnqst, T, N, path, mxGetPr(previous), mxGetPr(current), mxGetPr(back),
                                 mxGetPr(candidate));

    // Destroy.
    mxDestroyArray(previous);
    mxDestroyArray(current);
    mxDestroyArray(candidate);
    mxDestroyArray(back);
}
