/* MEX library of the stand-in host: the entry point a module exports and the
 * error call that ends a module call. */
#ifndef HMM_STANDIN_MEX_H
#define HMM_STANDIN_MEX_H

#include "matrix.h"

#ifdef _WIN32
#define MEXHOST_API __declspec(dllimport)
#ifdef MEXHOST_BUILDING
#undef MEXHOST_API
#define MEXHOST_API __declspec(dllexport)
#endif
#define MEX_ENTRY __declspec(dllexport)
#else
#define MEXHOST_API __attribute__((visibility("default")))
#define MEX_ENTRY __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Does not return: the host unwinds the call back to whoever called mexFunction. */
MEXHOST_API void mexErrMsgTxt(const char* message)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;

MEX_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif
