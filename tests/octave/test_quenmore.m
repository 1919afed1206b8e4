function test_quenmore()
  % quenmore.mex inside Octave: paths against all state paths, class, messages.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  rand('seed', 7);
  randn('seed', 7);

  % Small problems with continuous random weights against every state path of
  % each trajectory; rows after the last end hold 1.
  for N = 1:3
    for iEnds = {5, [2 5], [1 2 3 4 5], [3; 4], [1 4]}
      ends = iEnds{1};
      Q = log(rand(N) + 0.05);
      lnH = 3 * randn(5, N);
      path = quenmore(Q, lnH, ends);
      assert(class(path), 'int32');
      assert(size(path), [5 1]);
      s = 1;
      for e = ends(:)'
        [best, margin] = brute_force_viterbi(Q, lnH(s:e, :));
        assert(margin > 1e-9, 'near tie: pick another seed');
        assert(double(path(s:e)), best);
        s = e + 1;
      end
      assert(all(path(s:end) == 1));
      % The list's orientation and fractional parts do not matter.
      assert(quenmore(Q, lnH, ends(:)'), path);
      assert(quenmore(Q, lnH, ends(:) + 0.75), path);
    end
  end

  % Ties go to the lowest state; a forbidden step (-Inf) is never taken.
  assert(quenmore(zeros(2), zeros(3, 2), 3), int32([1; 1; 1]));
  lnH = [0 -10; 0 -1; -1 0];
  assert(quenmore(zeros(2), lnH, 3), int32([1; 1; 2]));
  assert(quenmore([0 -Inf; -Inf 0], lnH, 3), int32([1; 1; 1]));

  % Zero probabilities (-Inf) make states impossible, nothing more: each
  % trajectory decodes to its best path through the possible states.
  lnH = [0 2 1; 1 -Inf 3; 2 1 0; 0 2 1; -Inf 0 3];
  Q3 = log([.6 .3 .1; .2 .5 .3; 0 .4 .6]);
  p = quenmore(Q3, lnH, [3 5]);
  assert(p, int32([brute_force_viterbi(Q3, lnH(1:3, :)); brute_force_viterbi(Q3, lnH(4:5, :))]));
  % A discrete model with a symbol that state 1 cannot emit.
  B = [.7 .3 0; 0 .4 .6];
  y = [1 1 2 1 2 3 3 2 3 3];
  Q2 = log([.8 .2; .2 .8]);
  lnB = log(B(:, y)');
  [best, margin] = brute_force_viterbi(Q2, lnB);
  assert(margin > 1e-9);
  assert(quenmore(Q2, lnB, 10), int32(best));
  % Symbols 1 and 3 fix the state; the 2 at row 5 goes with the 3s after it
  % (.2 * .4 * .8 against .8 * .3 * .2), the other 2s with their neighbours.
  assert(quenmore(Q2, lnB, 10), int32([1; 1; 1; 1; 2; 2; 2; 2; 2; 2]));
  % Trajectories are independent.
  lnH2 = lnH;
  lnH2(2, :) = NaN;
  assert(quenmore(zeros(3), lnH2, [3 5])(4:5), int32([2; 3]));

  % Messages, with Octave's "quenmore: " in front, in their order.
  Q = log([0.9 0.1; 0.2 0.8]);
  lnH = log([0.5 0.5; 0.1 0.9; 0.4 0.6]);
  expect_error(@() quenmore(Q, lnH), 'quenmore: Three input arguments required.', 1);
  expect_error(@() quenmore(eye(3), lnH, 3), 'quenmore: Q is not an N by N matrix (N = # columns in lnH).', 1);
  expect_error(@() quenmore(eye(3), lnH, [1 2; 3 3]), 'quenmore: Q is not an N by N matrix (N = # columns in lnH).', 1);
  expect_error(@() quenmore(Q, lnH, [1 2; 3 3]), 'quenmore: iEnds must be a 1-by-N or N-by-1 matrix.', 1);
  expect_error(@() quenmore(Q, lnH, []), 'quenmore: iEnds must be a 1-by-N or N-by-1 matrix.', 1);
  expect_error(@() quenmore(Q, lnH, 4), 'quenmore: iEnds outside range of data.', 1);
  expect_error(@() quenmore(Q, lnH, [2 2 3]), 'quenmore: iEnds must increase strictly and start at 1 or more.', 1);
  expect_error(@() quenmore(Q, lnH, 0.5), 'quenmore: iEnds must increase strictly and start at 1 or more.', 1);
  expect_error(@() quenmore(Q, lnH, NaN), 'quenmore: iEnds must hold finite values within the 32-bit integer range.', 1);
  expect_error(@() quenmore(single(Q), lnH, 3), 'quenmore: Q must be a real, full double matrix.', 1);
  expect_error(@() quenmore(Q, lnH + 1i, 3), 'quenmore: lnH must be a real, full double matrix.', 1);
  expect_error(@() quenmore(Q, sparse(lnH), 3), 'quenmore: lnH must be a real, full double matrix.', 1);
  expect_error(@() quenmore(Q, lnH, int32(3)), 'quenmore: iEnds must be a real, full double matrix.', 1);
  expect_error(@() quenmore(zeros(0), zeros(4, 0), 4), 'quenmore: lnH must have at least one column: there is no state to choose.', 1);
  expect_error(@() quenmore(Q, zeros(0, 2), 1), 'quenmore: iEnds outside range of data.', 1);
  try
    quenmore(Q, lnH, 3);
    error('a call without an output was accepted');
  catch err
    assert(err.message, 'quenmore: One output argument required.');
  end
  try
    [a, b] = quenmore(Q, lnH);
    error('two outputs were accepted');
  catch err
    assert(err.message, 'quenmore: One output argument required.');
  end

  assert(!isempty(strfind(help('quenmore'), 'back to back')));
  disp('test_quenmore: all checks passed');
end
