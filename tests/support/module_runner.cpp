/*
 * Loads a MEX module into the test process, calls it as the host would and reports what the call
 * did to the host's arrays. A Module keeps its library open from construction to destruction, so
 * it must outlive every use of its entry point. Its call method opens a ledger watch, runs the
 * module, classifies the recorded arrays, and only then frees or hands over what is left. The
 * small builders supply inputs as owning Array objects whose deleter gives them back to the host.
 */
#include "module_runner.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testing_host {

void ArrayDeleter::operator()(mxArray* a) const {
    if (a != nullptr) {
        mxhost::hostDestroy(a);
    }
}

// Values are in column-major order. An empty v leaves the array as the host created it; otherwise
// the count must be m * n, so three values for a 2-by-2 matrix throw. The array already has an
// owner at that point and is released.
Array matrix(mwSize m, mwSize n, const std::vector<double>& v) {
    Array a(mxhost::create(m, n, mxDOUBLE_CLASS));
    if (!v.empty()) {
        if (v.size() != m * n) {
            throw std::invalid_argument("matrix: value count does not match the shape");
        }
        std::memcpy(mxGetPr(a.get()), v.data(), v.size() * sizeof(double));
    }
    return a;
}

Array rowVector(const std::vector<double>& v) { return matrix(1, v.size(), v); }
Array columnVector(const std::vector<double>& v) { return matrix(v.size(), 1, v); }
Array scalar(double v) { return matrix(1, 1, {v}); }

Array typed(mwSize m, mwSize n, mxClassID classid, mxhost::Storage storage) {
    return Array(mxhost::create(m, n, classid, storage));
}

// Reads the elements as doubles, so the array must be of double class.
std::vector<double> values(const mxArray* a) {
    const double* p = mxGetPr(a);
    return std::vector<double>(p, p + mxGetM(a) * mxGetN(a));
}

std::string modulePath(const std::string& name, const char* directory) {
    const char* dir = std::getenv(directory);
    if (dir == nullptr) {
        throw std::runtime_error(std::string(directory) + " is not set");
    }
#ifdef _WIN32
    return std::string(dir) + "/" + name + ".mexw64";
#else
    return std::string(dir) + "/" + name + ".mexa64";
#endif
}

Module::Module(const std::string& path) {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ != nullptr) {
        entry_ = reinterpret_cast<Entry>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), "mexFunction")));
    }
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) {
        entry_ = reinterpret_cast<Entry>(dlsym(handle_, "mexFunction"));
    }
#endif
    if (handle_ == nullptr || entry_ == nullptr) {
        throw std::runtime_error("cannot load mexFunction from " + path);
    }
}

// No null check is needed: the constructor throws unless both the handle and the entry were found.
Module::~Module() {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

CallResult Module::call(int nlhs, const std::vector<const mxArray*>& inputs) const {
    // Slots past the ones the module may fill are watched for stray writes.
    constexpr int guardSlots = 4;
    // One slot may be filled even with nlhs = 0. With nlhs = 2 the module may fill slots 0 and 1,
    // and slots 2 to 5 must stay null.
    const int filled = nlhs > 1 ? nlhs : 1;
    std::vector<mxArray*> plhs(static_cast<std::size_t>(filled + guardSlots), nullptr);
    std::vector<const mxArray*> prhs(inputs);

    CallResult r;
    const mxhost::Watch watch;
    try {
        entry_(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.empty() ? nullptr : prhs.data());
    } catch (const std::exception& e) {
        r.raised = true;
        r.message = e.what();
    }

    for (int i = filled; i < filled + guardSlots; ++i) {
        r.slotsBeyondTouched = r.slotsBeyondTouched || plhs[static_cast<std::size_t>(i)] != nullptr;
    }
    // This is a copy, so alive keeps meaning alive when the module returned, even while the loops
    // below destroy arrays.
    const std::vector<mxhost::Record> records = watch.created();
    std::unordered_set<const mxArray*> mine;
    for (const auto& rec : records) {
        mine.insert(rec.array);
    }
    std::unordered_set<const mxArray*> slots;
    for (int i = 0; i < filled; ++i) {
        if (plhs[static_cast<std::size_t>(i)] != nullptr) {
            slots.insert(plhs[static_cast<std::size_t>(i)]);
            // Turns false if a slot holds an array this call did not create, such as one of its
            // inputs.
            r.hostOutputsCreatedByCall =
                r.hostOutputsCreatedByCall && mine.count(plhs[static_cast<std::size_t>(i)]) != 0;
        }
    }
    r.created = records.size();
    for (const auto& rec : records) {
        if (!rec.alive) {
            ++r.destroyed;
        } else {
            ++r.alive;
            if (slots.count(rec.array) != 0) {
                ++r.returned;
            } else if (!r.raised) {
                // A leak is counted only for a call that succeeded, as the host frees the arrays
                // of a failed one. For drusket_leaking, 5 created and 3 destroyed leave 2 alive: 1
                // returned, 1 leaked.
                ++r.leaked;
            }
        }
    }
    // Read before the cleanup, so the list covers the module's own run only.
    r.faults = watch.faults();
    for (const mxArray* in : inputs) {
        r.inputsIntact = r.inputsIntact && (in == nullptr || mxhost::isAlive(in));
    }

    if (r.raised) {
        // Like the real host: whatever the failed call created is freed, slots included.
        for (const auto& rec : records) {
            if (rec.alive) {
                mxhost::hostDestroy(const_cast<mxArray*>(rec.array));
            }
        }
    } else {
        for (int i = 0; i < filled; ++i) {
            mxArray* a = plhs[static_cast<std::size_t>(i)];
            // Each slot gets an entry, so positions match plhs. An array not created by this call
            // becomes null, because owning it here would destroy something that belongs to someone
            // else.
            r.outputs.emplace_back(a != nullptr && mine.count(a) != 0 ? a : nullptr);
        }
        // Arrays a successful call left behind are reported as leaks above; free them
        // so that one faulty test does not disturb the next.
        for (const auto& rec : records) {
            if (rec.alive && slots.count(rec.array) == 0) {
                mxhost::hostDestroy(const_cast<mxArray*>(rec.array));
            }
        }
    }
    return r;
}

}  // namespace testing_host
