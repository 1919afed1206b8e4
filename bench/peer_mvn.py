#!/usr/bin/python3
"""pomegranate 0.14's Baum-Welch on multichannel data, from a given start.

    peer_mvn.py DIR ITERATIONS

reads DIR/x.txt (T rows of D channels), DIR/lengths.txt and the start model
DIR/Q.txt, DIR/p0.txt, DIR/mu.txt (N rows) and DIR/sigma.txt (N*D rows of D,
the full covariances state by state, or N rows of D variances for a diagonal
model: independent normals), runs ITERATIONS updates and writes
DIR/peer_ll.txt (the log-likelihood before each update, ITERATIONS + 1 values)
and DIR/peer_seconds.txt (the seconds of each iteration: update and E-step).
pomegranate's fit stops after ITERATIONS log-likelihoods with one more update,
which no log-likelihood follows; the comparison ignores that model.
Run by bench/peer_mvn.m with the system's python3 (Debian python3-pomegranate).
"""
import sys
import numpy
from pomegranate import (HiddenMarkovModel, MultivariateGaussianDistribution,
                         IndependentComponentsDistribution, NormalDistribution)


def main(folder, iterations):
    load = lambda name: numpy.loadtxt(f"{folder}/{name}.txt", ndmin=2)
    x = load("x")
    lengths = load("lengths").astype(int).ravel()
    Q, p0, mu, sigma = load("Q"), load("p0").ravel(), load("mu"), load("sigma")
    N, D = mu.shape
    if sigma.shape[0] == N * D and D > 1:
        states = [MultivariateGaussianDistribution(mu[j], sigma[j * D:(j + 1) * D])
                  for j in range(N)]
    else:
        states = [IndependentComponentsDistribution(
                      [NormalDistribution(mu[j, d], numpy.sqrt(sigma[j, d])) for d in range(D)])
                  for j in range(N)]
    model = HiddenMarkovModel.from_matrix(Q, states, p0)
    sequences = numpy.split(x, numpy.cumsum(lengths)[:-1])
    model, history = model.fit(sequences, max_iterations=iterations, stop_threshold=-numpy.inf,
                               return_history=True, n_jobs=1)
    ll = [history.initial_log_probability] + list(history.log_probabilities)
    numpy.savetxt(f"{folder}/peer_ll.txt", numpy.array(ll), fmt="%.17g")
    numpy.savetxt(f"{folder}/peer_seconds.txt", numpy.array(history.epoch_durations), fmt="%.9g")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
