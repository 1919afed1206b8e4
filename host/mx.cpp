// libmx of the stand-in host.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

#include "mxhost.h"

// The dimensions are the declared ones and say nothing about memory: both pointers are null for an
// unbacked array, and imag is null for a backed real one. Each block is allocated separately and
// freed by release().
struct mxArray_tag {
    mwSize m;
    mwSize n;
    mxClassID classid;
    mxhost::Storage storage;
    void* real;
    void* imag;
    std::uint64_t serial;
};

namespace {

// Records are kept for the open watches only: from the first serial the oldest of
// them asked for to the newest array. A destroyed array's record stays while a
// watch that saw it being created is open, since that watch counts it as created
// and destroyed; once the last such watch closes nobody can ask for it again.
struct Ledger {
    std::mutex lock;
    std::uint64_t nextSerial = 1;
    std::deque<mxhost::Record> records;  // serials firstKept .. nextSerial - 1
    std::uint64_t firstKept = 1;
    std::unordered_map<const mxArray*, std::uint64_t> alive;
    std::uint64_t nextFault = 0;
    std::deque<std::string> faults;  // fault numbers firstFaultKept .. nextFault - 1
    std::uint64_t firstFaultKept = 0;
    std::multiset<std::uint64_t> openFromSerial;
    std::multiset<std::uint64_t> openFromFault;

    bool watched() const { return !openFromSerial.empty(); }

    // Drops what no open watch can ask for any more.
    void trim() {
        const std::uint64_t serial = watched() ? *openFromSerial.begin() : nextSerial;
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(serial - firstKept));
        firstKept = serial;
        const std::uint64_t fault = watched() ? *openFromFault.begin() : nextFault;
        faults.erase(faults.begin(), faults.begin() + static_cast<std::ptrdiff_t>(fault - firstFaultKept));
        firstFaultKept = fault;
    }
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

void* zeroedBlock(mwSize count, std::size_t size) {
    // Exactly the bytes asked for, so that a sanitizer sees any access past them.
    void* p = std::calloc(count == 0 ? 1 : count, size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void release(mxArray* a, bool byHost) {
    Ledger& l = ledger();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        auto it = l.alive.find(a);
        if (it == l.alive.end()) {
            ++l.nextFault;
            if (l.watched()) {
                l.faults.emplace_back(byHost ? "host destroyed an array that is not alive"
                                             : "mxDestroyArray on an array that is not alive");
            } else {
                l.firstFaultKept = l.nextFault;  // no watch can see it
            }
            return;
        }
        if (it->second >= l.firstKept) {
            l.records[it->second - l.firstKept].alive = false;
        }
        l.alive.erase(it);
    }
    std::free(a->real);
    std::free(a->imag);
    delete a;
}

}  // namespace

namespace mxhost {

RaisedError::RaisedError(const std::string& message) : std::runtime_error(message) {}
RaisedError::~RaisedError() = default;

std::size_t elementSize(mxClassID classid) {
    switch (classid) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
            return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
            return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxCHAR_CLASS:
            return 2;
        default:
            return 1;
    }
}

mxArray* create(mwSize m, mwSize n, mxClassID classid, Storage storage) {
    auto* a = new mxArray_tag{m, n, classid, storage, nullptr, nullptr, 0};
    if (storage.backed) {
        // A sparse array keeps its nonzeros only, here room for one: a module that
        // read it as a dense block would run past it.
        const mwSize count = storage.sparse ? 1 : m * n;
        a->real = zeroedBlock(count, elementSize(classid));
        if (storage.complex) {
            a->imag = zeroedBlock(count, elementSize(classid));
        }
    }
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    a->serial = l.nextSerial++;
    if (l.watched()) {
        l.records.push_back(Record{a, a->serial, true});
    } else {
        l.firstKept = l.nextSerial;  // no watch can see it
    }
    l.alive.emplace(a, a->serial);
    return a;
}

Watch::Watch() {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    firstSerial_ = l.nextSerial;
    firstFault_ = l.nextFault;
    l.openFromSerial.insert(firstSerial_);
    l.openFromFault.insert(firstFault_);
}

Watch::~Watch() {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    l.openFromSerial.erase(l.openFromSerial.find(firstSerial_));
    l.openFromFault.erase(l.openFromFault.find(firstFault_));
    l.trim();
}

std::vector<Record> Watch::created() const {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    // An open watch is never older than the first record kept.
    const auto first = l.records.begin() + static_cast<std::ptrdiff_t>(firstSerial_ - l.firstKept);
    return std::vector<Record>(first, l.records.end());
}

std::vector<std::string> Watch::faults() const {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    const auto first = l.faults.begin() + static_cast<std::ptrdiff_t>(firstFault_ - l.firstFaultKept);
    return std::vector<std::string>(first, l.faults.end());
}

// Goes by address alone, so a pointer to a destroyed array counts as alive again if a new array
// was given its address.
bool isAlive(const mxArray* a) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.alive.count(a) != 0;
}

void hostDestroy(mxArray* a) { release(a, true); }

LedgerSize ledgerSize() {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    LedgerSize size;
    size.alive = l.alive.size();
    size.records = l.records.size();
    size.faults = l.faults.size();
    size.watches = l.openFromSerial.size();
    return size;
}

}  // namespace mxhost

extern "C" {

// The accessors follow the pointer without a test, so the array must not be null and must still be
// alive.
mwSize mxGetM(const mxArray* a) { return a->m; }
mwSize mxGetN(const mxArray* a) { return a->n; }
// Casts without looking at the class, so the result is meaningful as doubles only for a double
// array.
double* mxGetPr(const mxArray* a) { return static_cast<double*>(a->real); }
double* mxGetPi(const mxArray* a) { return static_cast<double*>(a->imag); }
void* mxGetData(const mxArray* a) { return a->real; }
mxClassID mxGetClassID(const mxArray* a) { return a->classid; }
bool mxIsDouble(const mxArray* a) { return a->classid == mxDOUBLE_CLASS; }
bool mxIsComplex(const mxArray* a) { return a->storage.complex; }
bool mxIsSparse(const mxArray* a) { return a->storage.sparse; }

mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity) {
    return mxCreateNumericMatrix_700(m, n, mxDOUBLE_CLASS, complexity);
}

mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID classid, mxComplexity complexity) {
    // The 32-bit API cannot express a negative size; treat it as the host would, as
    // an empty dimension, rather than as a huge unsigned one.
    const mwSize rows = m < 0 ? 0 : static_cast<mwSize>(m);
    // A request for -1 by 3 thus becomes 0 by 3.
    const mwSize cols = n < 0 ? 0 : static_cast<mwSize>(n);
    mxhost::Storage storage;
    storage.complex = complexity == mxCOMPLEX;
    return mxhost::create(rows, cols, classid, storage);
}

// Null is ignored and does not count as a fault.
void mxDestroyArray(mxArray* a) {
    if (a != nullptr) {
        release(a, false);
    }
}

}  // extern "C"
