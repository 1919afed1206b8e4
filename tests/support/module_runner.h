// Loads a built module file by its path and calls it as the host would.
#ifndef HMM_TESTS_MODULE_RUNNER_H
#define HMM_TESTS_MODULE_RUNNER_H

#include <memory>
#include <string>
#include <vector>

#include "mxhost.h"

namespace testing_host {

struct ArrayDeleter {
    void operator()(mxArray* a) const;
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A real double matrix from column-major values (zero-filled when values is empty).
Array matrix(mwSize m, mwSize n, const std::vector<double>& values = {});
Array rowVector(const std::vector<double>& values);
Array columnVector(const std::vector<double>& values);
Array scalar(double v);
Array typed(mwSize m, mwSize n, mxClassID classid, mxhost::Storage storage = {});

std::vector<double> values(const mxArray* a);  // the doubles of a double array

// What one call did, as the ledger saw it.
struct CallResult {
    bool raised = false;
    std::string message;
    std::vector<Array> outputs;  // plhs[0 .. max(nlhs, 1) - 1], null where unset
    std::size_t created = 0;     // arrays the call created
    std::size_t destroyed = 0;   // of those, destroyed by the module itself
    std::size_t returned = 0;    // of those, left in an output slot
    std::size_t alive = 0;       // of those, alive when the call ended
    std::size_t leaked = 0;      // alive, but neither returned nor (on error) freed by the host
    std::vector<std::string> faults;  // destroy calls on arrays that were not alive
    bool slotsBeyondTouched = false;  // an output slot past max(nlhs, 1) was written
    bool inputsIntact = true;         // every input still alive afterwards
    bool hostOutputsCreatedByCall = true;  // every set output slot holds an array of this call

    const mxArray* out(std::size_t i) const { return i < outputs.size() ? outputs[i].get() : nullptr; }
};

class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    CallResult call(int nlhs, const std::vector<const mxArray*>& inputs) const;

private:
    using Entry = void (*)(int, mxArray**, int, const mxArray**);
    void* handle_ = nullptr;
    Entry entry_ = nullptr;
};

// Path of a built module, from the directory the build passes to the tests in the
// environment variable `directory` names.
std::string modulePath(const std::string& name, const char* directory = "HMM_MODULE_DIR");

}  // namespace testing_host

#endif
