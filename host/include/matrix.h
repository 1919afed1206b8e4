/* Array library of the stand-in MEX host.
 *
 * Our own small implementation of the array calls the gateways use, so that the
 * modules can be built, linked and exercised without MATLAB. Declarations follow
 * the public MEX C API by name and meaning; the layout of an array is private. */
#ifndef HMM_STANDIN_MATRIX_H
#define HMM_STANDIN_MATRIX_H

#include <stdbool.h>
#include <stddef.h>

#ifdef _WIN32
#define MXHOST_API __declspec(dllimport)
#ifdef MXHOST_BUILDING
#undef MXHOST_API
#define MXHOST_API __declspec(dllexport)
#endif
#else
#define MXHOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;

/* The numbering of the classes the kernels name is fixed by the host ABI
 * (double = 6, int32 = 12); the rest only has to be distinct. */
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

MXHOST_API mwSize mxGetM(const mxArray* a);
MXHOST_API mwSize mxGetN(const mxArray* a);
MXHOST_API double* mxGetPr(const mxArray* a);
MXHOST_API double* mxGetPi(const mxArray* a);
MXHOST_API void* mxGetData(const mxArray* a);
MXHOST_API mxClassID mxGetClassID(const mxArray* a);
MXHOST_API bool mxIsDouble(const mxArray* a);
MXHOST_API bool mxIsComplex(const mxArray* a);
MXHOST_API bool mxIsSparse(const mxArray* a);

/* The 32-bit compatible creation calls; the usual names map onto them. */
MXHOST_API mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
MXHOST_API mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID classid,
                                              mxComplexity complexity);
MXHOST_API void mxDestroyArray(mxArray* a);

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericMatrix mxCreateNumericMatrix_700

#ifdef __cplusplus
}
#endif

#endif
