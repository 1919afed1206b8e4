#!/bin/sh
# usage: [NM=target-nm] check_module_group.sh MODULE multi|single|viterbi
# A module links the code of its own kernel group alone: among the entry points of
# the tables (dispatch/), of the plain loops and of every target, only its group's
# may be defined in it, and its group's table must be. Read from the module's
# symbol table (local symbols included), so it needs an unstripped module.
set -eu
module=$1
group=$2
nm=${NM:-nm}
# Per group: its table getter and entry points, by the same names in the API
# (hmm::NAME), the plain loops (hmm::plain::NAME) and every target
# (hmm::ISA::NAME), as qualified names; a target's own helpers may share such a
# name, so only these qualified forms count.
isa='(plain|sse2|avx2|avx2::wide_registers|avx2vl|avx512|neon)'
multi="hmm::multiTrajectoryKernels|hmm::($isa::)?multiTrajectoryForwardBackward"
single="hmm::singleTrajectoryKernels|hmm::($isa::)?(forwardBackwardPasses|posteriorPass|forwardBackwardWithPosteriors|accumulateTransitionCounts)"
viterbi="hmm::viterbiKernels|hmm::($isa::)?(multiTrajectoryViterbi|singleTrajectoryViterbi)"
case $group in
  multi) own=$multi; table=hmm::multiTrajectoryKernels ;;
  single) own=$single; table=hmm::singleTrajectoryKernels ;;
  viterbi) own=$viterbi; table=hmm::viterbiKernels ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
# Functions defined in the module, by qualified name, that are some group's.
entries=$("$nm" -C --defined-only "$module" | sed -n 's/^[0-9a-f]* [tTwW] \(hmm::[A-Za-z0-9_:]*\)(.*/\1/p' |
  grep -Ex "$multi|$single|$viterbi" | sort -u || true)
status=0
foreign=$(echo "$entries" | grep -Evx "$own" || true)
if [ -n "$foreign" ]; then
  echo "FAIL: $module ($group) defines other groups' entry points: $(echo $foreign)"
  status=1
fi
if ! echo "$entries" | grep -qx "$table"; then
  echo "FAIL: $module ($group) has no $table"
  status=1
fi
[ $status -eq 0 ] && echo "ok: $module links the $group group alone ($(echo $entries))"
exit $status
