// libmex of the stand-in host.
#include "mxhost.h"

extern "C" void mexErrMsgTxt(const char* message) {
    throw mxhost::RaisedError(message == nullptr ? "" : message);
}
