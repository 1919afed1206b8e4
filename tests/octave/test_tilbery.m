function test_tilbery()
  % tilbery.mex inside Octave: counts against all state paths, examples, messages.
  rand('seed', 11);

  % From pelmoria's forward and backward variables, against the sum over all paths.
  for N = 1:3
    for T = [1 2 5]
      Q = rand(N, N) + 0.05;
      qst = rand(T, N) + 0.05;
      [~, alpha, ~, beta] = pelmoria_outputs(Q, qst);
      counts = tilbery(alpha, beta, qst, Q);
      [~, countsb] = brute_force_posteriors(Q, qst, T);
      assert(size(counts), [N N]);
      assert(counts, countsb, 1e-13);
      assert(sum(counts(:)), T - 1, 1e-13);
      % Scaling one row of alpha by a power of two changes no bit.
      alpha(1, :) *= 2^-20;
      assert(isequal(tilbery(alpha, beta, qst, Q), counts));
    end
  end

  % The two-row example; rows the step does not read are free.
  Q = 0.5 * ones(2);
  assert(tilbery([1 1; 7 5], [9 4; 1 1], [3 2; 1 3], Q), [0.125 0.375; 0.125 0.375]);
  assert(tilbery(ones(1, 2), ones(1, 2), ones(1, 2), Q), zeros(2));
  assert(size(tilbery(ones(3, 0), ones(3, 0), ones(3, 0), [])), [0 0]);

  % Messages, with Octave's "tilbery: " in front, in their order.
  a = ones(3, 2);
  expect_error(@() tilbery(a, a, a), 'tilbery: One output argument required.');
  try
    [c1, c2] = tilbery(a, a, a, Q);
    error('two outputs were accepted');
  catch err
    assert(err.message, 'tilbery: One output argument required.');
  end
  expect_one({a, a, a}, 'tilbery: Four input argument required.');
  expect_one({a, a, a, Q, Q}, 'tilbery: Four input argument required.');
  expect_one({a, ones(3, 3), ones(1, 1), Q}, 'tilbery: Beta has different size than alpha.');
  expect_one({a, a, ones(2, 2), eye(3)}, 'tilbery: qst has different size than alpha.');
  expect_one({a, a, a, ones(2, 3)}, 'tilbery: Q is not an N by N matrix.');
  expect_one({a, a, a, ones(1, 4)}, 'tilbery: Q is not an N by N matrix.');
  expect_one({single(a), a, a, Q}, 'tilbery: alpha must be a real, full double matrix.');
  expect_one({a, a + 1i, a, Q}, 'tilbery: beta must be a real, full double matrix.');
  expect_one({a, a, int32(a), Q}, 'tilbery: qst must be a real, full double matrix.');
  expect_one({a, a, a, sparse(Q)}, 'tilbery: Q must be a real, full double matrix.');

  assert(!isempty(strfind(help('tilbery'), 'Expected transition counts of one trajectory')));
  disp('test_tilbery: all checks passed');
end

function expect_one(args, message)
  % Fails unless counts = tilbery(args{:}) raises exactly message.
  try
    counts = tilbery(args{:});
  catch err
    if !strcmp(err.message, message)
      error('expected error "%s", got "%s"', message, err.message);
    end
    return;
  end
  error('expected error "%s", but the call succeeded', message);
end

function [ca, alpha, cb, beta, gamma] = pelmoria_outputs(Q, qst)
  [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst);
end
