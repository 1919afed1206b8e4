// corvash: scaled forward-backward over trajectories stored back to back.
//   [L, counts, gamma] = corvash(Q, H, iEnds)
#include <stdint.h>

#include "api/corvash.h"
#include "argument_checks.h"
#include "mex.h"

enum { IN_Q, IN_H, IN_ENDS, IN_COUNT };
enum { OUT_L, OUT_COUNTS, OUT_GAMMA, OUT_MAX };

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Check.
    if (nlhs > OUT_MAX) {
        mexErrMsgTxt("At most three output arguments can be handled.");
    }
    // Must pass before any prhs entry is read, since the lines below index all three inputs.
    if (nrhs != IN_COUNT) {
        mexErrMsgTxt("Three input arguments required.");
    }
    // Narrowing can wrap: an H with 2^32+2 columns gives N = 2 and could match a 2-by-2 Q, until
    // requireRealDoubleMatrix on H refuses its true size.
    const int32_t T = (int32_t)mxGetM(prhs[IN_H]);
    const int32_t N = (int32_t)mxGetN(prhs[IN_H]);
    const int32_t K = endCount(prhs[IN_ENDS]);
    if ((int64_t)mxGetM(prhs[IN_Q]) != (int64_t)N || mxGetN(prhs[IN_Q]) != mxGetM(prhs[IN_Q])) {
        mexErrMsgTxt("Q is not an N by N matrix.");
    }
    // The range check reads the last end, so iEnds must be real double data first.
    requireRealDoubleMatrix(prhs[IN_ENDS], "iEnds");
    const double* ends = mxGetPr(prhs[IN_ENDS]);
    // K is at least 1 here, so the index is valid. The raw value is compared: with T = 5 an end of
    // 5.5 is refused, though requireValidEnds would truncate it to 5. NaN compares false and is
    // left to requireValidEnds.
    if (ends[K - 1] > (double)T) {
        mexErrMsgTxt("iEnds outside range of data.");
    }
    requireRealDoubleMatrix(prhs[IN_Q], "Q");
    requireRealDoubleMatrix(prhs[IN_H], "H");
    requireValidEnds(ends, K, T);

    // Create.
    const bool countsWanted = nlhs >= 2;
    const bool posteriorsWanted = nlhs == 3;
    // Created even when nlhs is 0.
    plhs[OUT_L] = mxCreateDoubleMatrix(1, 1, mxREAL);
    double* L = mxGetPr(plhs[OUT_L]);
    *L = 0.0;
    // Stays null unless requested, matching the countsWanted flag passed along with it.
    double* counts = 0;
    if (countsWanted) {
        plhs[OUT_COUNTS] = mxCreateDoubleMatrix(N, N, mxREAL);
        counts = mxGetPr(plhs[OUT_COUNTS]);
    }
    double* gamma = 0;
    if (posteriorsWanted) {
        plhs[OUT_GAMMA] = mxCreateDoubleMatrix(T, N, mxREAL);
        gamma = mxGetPr(plhs[OUT_GAMMA]);
    }
    // Scratch for the computation, created after the last check so that a refused call leaves
    // nothing allocated.
    mxArray* alpha = mxCreateDoubleMatrix(T, N, mxREAL);
    mxArray* beta = mxCreateDoubleMatrix(T, N, mxREAL);
    mxArray* xi = mxCreateDoubleMatrix(N, N, mxREAL);

    // Compute.
    hmm::multiTrajectoryForwardBackward(mxGetPr(prhs[IN_Q]), mxGetPr(prhs[IN_H]), T, N, ends, K, countsWanted,
                                        posteriorsWanted, L, counts, gamma, mxGetPr(alpha), mxGetPr(beta),
                                        mxGetPr(xi));

    // Destroy.
    mxDestroyArray(alpha);
    mxDestroyArray(beta);
    mxDestroyArray(xi);
}
