function hmmkernels()
% HMM kernels: forward-backward, transition counts and Viterbi paths, with a layer that fits, decodes and samples
% Version 0.1.0
%
% Kernels
%   corvash        - Scaled forward-backward over trajectories stored back to back.
%   pelmoria       - Scaled forward-backward over one trajectory, with every intermediate.
%   tilbery        - Expected transition counts of one trajectory.
%   quenmore       - Most probable state paths (Viterbi, log domain) of trajectories stored back to back.
%   drusket        - Most probable state path (Viterbi, log domain) of one trajectory.
%
% Layer
%   hmmk_model     - Hidden Markov model: transitions, initial distribution, emissions.
%   hmmk_fit       - Fit a hidden Markov model to one or several trajectories by EM.
%   hmmk_posterior - Posterior state probabilities and log-likelihood per trajectory.
%   hmmk_decode    - Most probable state path of each trajectory (Viterbi).
%   hmmk_sample    - Random state paths and observations of a hidden Markov model.
%   hmmk_emission  - Row-scaled emission weights of observations, with log offsets.
%   hmmk_ends      - Trajectory ends from lengths, ends or a cell array of sequences.
%   hmmk_loglik    - Log-likelihood of data under a model, by the forward pass alone.
%   hmmk_aicbic    - Akaike and Bayesian information criteria of a fitted model on its data.
%   hmmk_estimate  - Estimate a hidden Markov model from observations and known states.
%   hmmk_cluster   - Servers of Octave's parallel package for the fit's E-step.
%
%   Start with HMMK_FIT, HMMK_DECODE and HMMK_SAMPLE; help NAME for each.

  % The listing above, for help hmmkernels in any folder (Octave finds a
  % folder's Contents.m only under the folder's own name).
  help('hmmkernels');
end
