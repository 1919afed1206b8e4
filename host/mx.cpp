// libmx of the stand-in host.
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// One lock guards all fields. Records stay after an array is destroyed, while alive holds living
// arrays only and maps an address to its serial, because the allocator may hand the same address
// out again.
struct Ledger {
    std::mutex lock;
    std::uint64_t nextSerial = 1;
    std::vector<mxhost::Record> records;  // index = serial - 1
    std::unordered_map<const mxArray*, std::uint64_t> alive;
    // The stamp is nextSerial at the time of the fault, which puts faults on the same scale as
    // mark().
    std::vector<std::pair<std::uint64_t, std::string>> faults;  // (serial mark, text)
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

// The pointer is looked up before it is followed, so a foreign or already freed one is recorded as
// a fault and its memory is never touched.
void release(mxArray* a, bool byHost) {
    Ledger& l = ledger();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        auto it = l.alive.find(a);
        if (it == l.alive.end()) {
            l.faults.emplace_back(l.nextSerial, byHost ? "host destroyed an array that is not alive"
                                                       : "mxDestroyArray on an array that is not alive");
            return;
        }
        l.records[it->second - 1].alive = false;
        // Once the entry is gone no second release can find the array, so the memory can be freed
        // after the lock is dropped.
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

// The blocks are filled in before the array enters the ledger, so a failed allocation leaves no
// record behind.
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
    // Taking the serial and appending the record under one lock keeps each record at index serial
    // - 1, which release() and createdSince() depend on.
    a->serial = l.nextSerial++;
    l.records.push_back(Record{a, a->serial, true});
    l.alive.emplace(a, a->serial);
    return a;
}

std::uint64_t mark() {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.nextSerial;
}

std::vector<Record> createdSince(std::uint64_t from) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    // With three arrays created so far, mark() gives 4 and the result is empty; after one more
    // creation, 4 selects the record at index 3.
    if (from == 0 || from > l.records.size()) {
        return {};
    }
    return std::vector<Record>(l.records.begin() + static_cast<std::ptrdiff_t>(from - 1), l.records.end());
}

// Goes by address alone, so a pointer to a destroyed array counts as alive again if a new array
// was given its address.
bool isAlive(const mxArray* a) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.alive.count(a) != 0;
}

void hostDestroy(mxArray* a) { release(a, true); }

std::vector<std::string> faultsSince(std::uint64_t from) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    std::vector<std::string> out;
    for (const auto& f : l.faults) {
        // Equality has to count: if mark() gave 5 and a bad destroy follows before any creation,
        // the fault is stamped 5.
        if (f.first >= from) {
            out.push_back(f.second);
        }
    }
    return out;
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
