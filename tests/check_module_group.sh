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
multi='multiTrajectoryKernels|multiTrajectoryForwardBackward|multiTrajectory|multiTrajectoryWideRegisters'
single='singleTrajectoryKernels|forwardBackwardPasses|posteriorPass|forwardBackwardWithPosteriors|accumulateTransitionCounts|singlePasses|posteriors|passesWithPosteriors|counts|countsWideRegisters'
viterbi='viterbiKernels|multiTrajectoryViterbi|singleTrajectoryViterbi|multiViterbi|singleViterbi'
case $group in
  multi) own=$multi; table=multiTrajectoryKernels ;;
  single) own=$single; table=singleTrajectoryKernels ;;
  viterbi) own=$viterbi; table=viterbiKernels ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
# Functions defined in the module whose name (hmm::NAME or hmm::NS::NAME) is an
# entry point of some group.
entries=$("$nm" -C --defined-only "$module" | sed -n 's/^[0-9a-f]* [tTwW] hmm::\([a-z0-9_]*::\)\{0,1\}\([A-Za-z]*\)(.*/\2/p' |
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
