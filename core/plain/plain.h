// The plain loops: a literal transcription of each kernel's steps, the oracle the
// vector variants are tested against bit for bit, and the fallback for models
// wider than the fast paths' local buffers (and N = 0), and for every model on
// processors without the vector variants. The contracts are those of core/api.
#ifndef HMM_CORE_PLAIN_PLAIN_H
#define HMM_CORE_PLAIN_PLAIN_H

#include "dispatch/dispatch.h"

namespace hmm {
namespace plain {

HMM_KERNEL_ENTRIES(HMM_DECLARE_ENTRY)

}  // namespace plain
}  // namespace hmm

#endif
