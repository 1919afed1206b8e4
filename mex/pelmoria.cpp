// pelmoria: scaled forward-backward over one trajectory.
//   [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst)
#include <stdint.h>

#include "api/pelmoria.h"
#include "argument_checks.h"
#include "mex.h"

enum { IN_Q, IN_QST, IN_COUNT };
enum { OUT_CA, OUT_ALPHA, OUT_CB, OUT_BETA, OUT_GAMMA, OUT_COUNT };

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Check.
    if (nlhs != OUT_COUNT) {
        mexErrMsgTxt("Five output argument required.");
    }
    if (nrhs != IN_COUNT) {
        mexErrMsgTxt("Two input argument required.");
    }
    const int32_t T = (int32_t)mxGetM(prhs[IN_QST]);
    const int32_t N = (int32_t)mxGetN(prhs[IN_QST]);
    if ((int64_t)mxGetM(prhs[IN_Q]) != (int64_t)N || mxGetN(prhs[IN_Q]) != mxGetM(prhs[IN_Q])) {
        mexErrMsgTxt("Q is not an N by N matrix.");
    }
    requireRealDoubleMatrix(prhs[IN_Q], "Q");
    requireRealDoubleMatrix(prhs[IN_QST], "qst");

    // Create. Each output goes to its slot as soon as it exists. With no rows
    // (T = 0) the outputs are empty and the passes have nothing to do.
    plhs[OUT_CA] = mxCreateDoubleMatrix(T, 1, mxREAL);
    plhs[OUT_ALPHA] = mxCreateDoubleMatrix(T, N, mxREAL);
    plhs[OUT_CB] = mxCreateDoubleMatrix(T, 1, mxREAL);
    plhs[OUT_BETA] = mxCreateDoubleMatrix(T, N, mxREAL);
    plhs[OUT_GAMMA] = mxCreateDoubleMatrix(T, N, mxREAL);
    const double* qst = mxGetPr(prhs[IN_QST]);
    const double* Q = mxGetPr(prhs[IN_Q]);
    mxArray* Qtrans = mxCreateDoubleMatrix(N, N, mxREAL);
    mxArray* s = mxCreateDoubleMatrix(T, 1, mxREAL);

    // Compute.
    double* alpha = mxGetPr(plhs[OUT_ALPHA]);
    double* beta = mxGetPr(plhs[OUT_BETA]);
    const bool normalised =
        hmm::forwardBackwardWithPosteriors(T, N, Q, qst, mxGetPr(Qtrans), mxGetPr(plhs[OUT_CA]), alpha,
                                           mxGetPr(plhs[OUT_CB]), beta, mxGetPr(plhs[OUT_GAMMA]), mxGetPr(s));

    // Destroy. The scratch goes on the error path too: mexErrMsgTxt does not
    // return, and the outputs left in their slots are the host's to free.
    mxDestroyArray(Qtrans);
    mxDestroyArray(s);
    if (!normalised) {
        mexErrMsgTxt("halvergrin:qt_not_normalizeable in osmundry");
    }
}
