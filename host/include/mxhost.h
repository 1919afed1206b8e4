// Test-side face of the stand-in host: arrays of any class, shape and storage,
// and the ledger of every array the host created and destroyed.
#ifndef HMM_STANDIN_MXHOST_H
#define HMM_STANDIN_MXHOST_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

namespace mxhost {

// What mexErrMsgTxt throws; it unwinds through the module to the caller of mexFunction.
class MXHOST_API RaisedError : public std::runtime_error {
public:
    explicit RaisedError(const std::string& message);
    ~RaisedError() override;
};

// How an array is stored. An unbacked array reports its declared size but owns no
// data (mxGetPr gives a null pointer): it lets tests declare sizes beyond what
// memory holds, to show that a module rejects them without touching any data.
struct Storage {
    bool complex = false;
    bool sparse = false;
    bool backed = true;
};

MXHOST_API mxArray* create(mwSize m, mwSize n, mxClassID classid, Storage storage = {});
MXHOST_API std::size_t elementSize(mxClassID classid);

// One entry per array the host ever created, in creation order.
struct Record {
    const mxArray* array;
    std::uint64_t serial;
    bool alive;
};

// Serial number the next created array will get; records from a mark on belong
// to whatever ran after it.
MXHOST_API std::uint64_t mark();
MXHOST_API std::vector<Record> createdSince(std::uint64_t mark);
MXHOST_API bool isAlive(const mxArray* a);
// Destroys done by the host itself (freeing after an error, tests tidying up);
// they are kept apart from the destroys a module performs.
MXHOST_API void hostDestroy(mxArray* a);
// Destroy calls on arrays that were not alive (double free, foreign pointer).
MXHOST_API std::vector<std::string> faultsSince(std::uint64_t mark);

}  // namespace mxhost

#endif
