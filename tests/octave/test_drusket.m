function test_drusket()
  % drusket.mex inside Octave: paths against all state paths, class, messages.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'support'));
  rand('seed', 11);
  randn('seed', 11);

  % Small problems with continuous random weights against every state path.
  for N = 1:3
    for T = 1:5
      Q = log(rand(N) + 0.05);
      lnqst = 3 * randn(T, N);
      path = drusket(Q, lnqst);
      assert(class(path), 'double');
      assert(size(path), [T 1]);
      [best, margin] = brute_force_viterbi(Q, lnqst);
      assert(margin > 1e-9, 'near tie: pick another seed');
      assert(path, best);
    end
  end

  % Ties go to the lowest state; a forbidden step (-Inf) is never taken.
  assert(drusket(zeros(2), zeros(3, 2)), [1; 1; 1]);
  lnqst = [0 -10; 0 -1; -1 0];
  assert(drusket(zeros(2), lnqst), [1; 1; 2]);
  assert(drusket([0 -Inf; -Inf 0], lnqst), [1; 1; 1]);

  % The centring's mean takes the finite scores only: a -Inf (a zero probability)
  % loses in any row, the last one included, and a NaN never wins.
  assert(drusket(zeros(3), [0 2 1; 1 0 3; 2 1 0; 0 1 -Inf]), [2; 3; 1; 2]);
  assert(drusket(zeros(3), [0 2 1; 1 NaN 3; 2 1 0; 0 1 3]), [2; 3; 1; 3]);
  B = [.7 .3 0; 0 .4 .6];
  y = [1 1 2 1 2 3 3 2 3 3];
  Q2 = log([.8 .2; .2 .8]);
  lnB = log(B(:, y)');
  [best, margin] = brute_force_viterbi(Q2, lnB);
  assert(margin > 1e-9);
  assert(drusket(Q2, lnB), best);
  % Centring still makes close scores equal: the lower state wins the tie.
  assert(drusket(zeros(3), [0 0 0; 1, 1 + eps, -1e20]), [1; 1]);

  % An empty trace gives an empty path.
  assert(size(drusket(zeros(3), zeros(0, 3))), [0 1]);
  assert(size(drusket(zeros(0), zeros(0, 0))), [0 1]);

  % Messages, with Octave's "drusket: " in front, in their order.
  Q = log([0.9 0.1; 0.2 0.8]);
  lnqst = log([0.5 0.5; 0.1 0.9; 0.4 0.6]);
  expect_error(@() drusket(Q), 'drusket: Two input argument required.', 1);
  expect_error(@() drusket(Q, lnqst, 3), 'drusket: Two input argument required.', 1);
  expect_error(@() drusket(eye(3), lnqst), 'drusket: Q is not an N by N matrix (N = # columns in lnqst).', 1);
  expect_error(@() drusket(single(Q), lnqst), 'drusket: Q must be a real, full double matrix.', 1);
  expect_error(@() drusket(Q, lnqst + 1i), 'drusket: lnqst must be a real, full double matrix.', 1);
  expect_error(@() drusket(Q, sparse(lnqst)), 'drusket: lnqst must be a real, full double matrix.', 1);
  expect_error(@() drusket(Q, lnqst > 0), 'drusket: lnqst must be a real, full double matrix.', 1);
  expect_error(@() drusket(zeros(0), zeros(4, 0)), 'drusket: lnqst must have at least one column: there is no state to choose.', 1);
  try
    drusket(Q, lnqst);
    error('a call without an output was accepted');
  catch err
    assert(err.message, 'drusket: One output argument required.');
  end
  try
    [a, b] = drusket(Q, lnqst, 1);
    error('two outputs were accepted');
  catch err
    assert(err.message, 'drusket: One output argument required.');
  end

  assert(!isempty(strfind(help('drusket'), 'one trajectory')));
  disp('test_drusket: all checks passed');
end
