// drusket's own gateway with one deliberate fault in how it gives back its scratch
// array `candidate`, so that the ledger's checks can be shown to catch it. Built
// only for the tests: FAULTY_LEAK never destroys it, FAULTY_DOUBLE_DESTROY destroys
// it twice. Everything else the module does is drusket's, so any check a faulty
// module trips is the one its fault is for.
#include <string.h>

#include "mex.h"

static void faultyDestroy(mxArray* a, const char* name) {
    const bool target = strcmp(name, "candidate") == 0;
#if defined(FAULTY_LEAK)
    if (!target) {
        mxDestroyArray(a);
    }
#elif defined(FAULTY_DOUBLE_DESTROY)
    mxDestroyArray(a);
    if (target) {
        mxDestroyArray(a);
    }
#else
#error "choose FAULTY_LEAK or FAULTY_DOUBLE_DESTROY"
#endif
}

#define mxDestroyArray(a) faultyDestroy(a, #a)
#include "drusket.cpp"
