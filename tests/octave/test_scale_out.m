function test_scale_out()
  % examples/scale_out.m against one call: gamma and paths bit for bit, L and
  % counts to rounding, for several ways of cutting the trajectories into chunks.
  % Runs in MATLAB too.
  if exist('OCTAVE_VERSION', 'builtin')
    rand('state', 11);
  else
    rng(11);
  end
  N = 4;
  Q = rand(N, N) + 0.05;
  lengths = 1 + floor(600 * rand(1, 60));
  lengths(7) = 1;                         % a one-row trajectory
  iEnds = cumsum(lengths);
  T = iEnds(end) + 5;                     % rows after the last end stay uncovered
  H = rand(T, N) + 0.01;

  [L1, counts1, gamma1] = corvash(Q, H, iEnds);
  paths1 = quenmore(log(Q), log(H), iEnds);

  for setting = {[1 1], [3 3], [7 3], [200 4]}
    nChunks = setting{1}(1);
    nWorkers = setting{1}(2);
    [L, counts, gamma, paths] = scale_out(Q, H, iEnds', nChunks, nWorkers);
    what = sprintf('%d chunks on %d workers', nChunks, nWorkers);
    check(isequaln(gamma, gamma1), [what ': gamma differs from one call']);
    check(isequal(paths, paths1) && isa(paths, 'int32'), [what ': paths differ from one call']);
    check(abs(L - L1) <= 1e-12 * abs(L1), sprintf('%s: L %.17g, one call %.17g', what, L, L1));
    check(max(abs(counts(:) - counts1(:))) <= 1e-12 * max(abs(counts1(:))), ...
          [what ': counts differ from one call beyond rounding']);
    check(isequal(size(counts), [N N]), [what ': counts have the wrong size']);
  end
  check(all(isnan(gamma1(end - 4:end, 1))), 'rows after the last end are not uncovered');
  disp('test_scale_out: all checks passed');
end

function check(ok, message)
  if ~ok
    error('test_scale_out: %s', message);
  end
end
