// The two Viterbi cores called on vectors, for the core tests.
#ifndef HMM_TESTS_VITERBI_CALLS_H
#define HMM_TESTS_VITERBI_CALLS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/drusket.h"
#include "api/quenmore.h"

namespace viterbi_calls {

struct Multi {
    std::vector<std::int32_t> path, back;
    std::vector<double> current;
};

// Scratch starts as junk, not zeros: the result must not depend on its fill.
inline Multi multi(const std::vector<double>& Q, const std::vector<double>& lnH, int T, int N,
                   const std::vector<double>& ends) {
    Multi r;
    r.path.assign(static_cast<std::size_t>(T), 0);
    r.back.assign(static_cast<std::size_t>(T * N), 0x7fff0000);
    r.current.assign(static_cast<std::size_t>(N), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> previous(static_cast<std::size_t>(N), 1e300), candidate(static_cast<std::size_t>(N), -1e300);
    hmm::multiTrajectoryViterbi(Q.data(), lnH.data(), T, N, ends.data(), static_cast<int>(ends.size()),
                                r.path.data(), previous.data(), r.current.data(), r.back.data(),
                                candidate.data());
    return r;
}

struct Single {
    std::vector<double> path, back, current;
};

inline Single single(const std::vector<double>& Q, const std::vector<double>& lnqst, int T, int N) {
    Single r;
    r.path.assign(static_cast<std::size_t>(T), -5.0);
    r.back.assign(static_cast<std::size_t>(T * N), 1e9);
    r.current.assign(static_cast<std::size_t>(N), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> previous(static_cast<std::size_t>(N), 1e300), candidate(static_cast<std::size_t>(N), -1e300);
    hmm::singleTrajectoryViterbi(Q.data(), lnqst.data(), T, N, r.path.data(), previous.data(),
                                 r.current.data(), r.back.data(), candidate.data());
    return r;
}

}  // namespace viterbi_calls

#endif
