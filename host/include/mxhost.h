// Test-side face of the stand-in host: arrays of any class, shape and storage,
// and the ledger of every array the host created and destroyed.
#ifndef HMM_STANDIN_MXHOST_H
#define HMM_STANDIN_MXHOST_H

#include <cstddef>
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

// One entry per array created while a watch was open, in creation order.
struct Record {
    const mxArray* array;
    std::uint64_t serial;
    bool alive;
};

// What the host saw between the opening of a watch and now: every array created
// (alive or destroyed since) and every destroy call on an array that was not alive
// (double free, foreign pointer). The ledger keeps a record only while some open
// watch can still ask for it, so its memory follows the arrays alive and the open
// watches, never the number of arrays ever created. Watches are process-wide: one
// sees what every thread did while it was open.
class MXHOST_API Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    std::vector<Record> created() const;
    std::vector<std::string> faults() const;

private:
    std::uint64_t firstSerial_;
    std::uint64_t firstFault_;
};

MXHOST_API bool isAlive(const mxArray* a);
// Destroys done by the host itself (freeing after an error, tests tidying up);
// they are kept apart from the destroys a module performs.
MXHOST_API void hostDestroy(mxArray* a);

// What the ledger holds right now, to show that it does not grow with use.
struct LedgerSize {
    std::size_t alive = 0;    // arrays not yet destroyed
    std::size_t records = 0;  // creation records kept for open watches
    std::size_t faults = 0;   // faulty destroys kept for open watches
    std::size_t watches = 0;  // watches open
};
MXHOST_API LedgerSize ledgerSize();

}  // namespace mxhost

#endif
