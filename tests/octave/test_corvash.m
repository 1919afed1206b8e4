function test_corvash()
  % corvash.mex inside Octave: results against all state paths, messages, outputs.
  rand('seed', 42);
  Q = [0.9 0.1; 0.2 0.8];
  H = [0.5 0.5; 0.1 0.9; 0.4 0.6];

  % Every small problem against the sum over all state paths, several splits.
  for N = 1:3
    for iEnds = {5, [2 5], [1 2 3 4 5], [3; 4]}
      ends = iEnds{1};
      Qr = rand(N, N) + 0.05;
      Hr = rand(5, N) + 0.05;
      [L, counts, gamma] = corvash(Qr, Hr, ends);
      [Lb, countsb, gammab] = brute_force_posteriors(Qr, Hr, ends);
      assert(L, Lb, -1e-12);
      assert(counts, countsb, 1e-12);
      assert(isnan(gamma), isnan(gammab));
      covered = !isnan(gammab);
      assert(gamma(covered), gammab(covered), 1e-12);
      assert(sum(counts(:)), ends(end) - numel(ends), 1e-12);
    end
  end

  % Output counts: nlhs 0 and 1 give L alone, and two outputs equal three.
  L0 = corvash(Q, H, 3);
  [L3, c3, g3] = corvash(Q, H, 3);
  [L2, c2] = corvash(Q, H, 3);
  assert(L0, L3);
  assert(c2, c3);
  assert(size(g3), [3 2]);
  assert(class(L3), 'double');

  % Fractional last end below T leaves the last row uncovered.
  [~, ~, g] = corvash(Q, H, 2.5);
  assert(isnan(g(3, :)) & !isnan(g(2, :)));

  % Messages, with Octave's "corvash: " in front, in the documented order.
  expect_error(@() corvash(Q, H), 'corvash: Three input arguments required.');
  expect_error(@() corvash(Q, H, [1 2; 3 3]), 'corvash: iEnds must be a 1-by-N or N-by-1 matrix.');
  expect_error(@() corvash(Q, H, zeros(1, 0)), 'corvash: iEnds must be a 1-by-N or N-by-1 matrix.');
  expect_error(@() corvash(eye(3), H, 3), 'corvash: Q is not an N by N matrix.');
  expect_error(@() corvash(Q, H, 3.5), 'corvash: iEnds outside range of data.');
  expect_error(@() corvash(Q, H, [2 2 3]), 'corvash: iEnds must increase strictly and start at 1 or more.');
  expect_error(@() corvash(Q, H, NaN), 'corvash: iEnds must hold finite values within the 32-bit integer range.');
  expect_error(@() corvash(single(Q), H, 3), 'corvash: Q must be a real, full double matrix.');
  expect_error(@() corvash(Q, H + 1i, 3), 'corvash: H must be a real, full double matrix.');
  expect_error(@() corvash(Q, sparse(H), 3), 'corvash: H must be a real, full double matrix.');
  expect_error(@() corvash(Q, H, int32(3)), 'corvash: iEnds must be a real, full double matrix.');
  expect_error(@() corvash(Q, H, true), 'corvash: iEnds must be a real, full double matrix.');
  try
    [a, b, c, d] = corvash(Q, H);
    error('four outputs were accepted');
  catch err
    assert(err.message, 'corvash: At most three output arguments can be handled.');
  end

  % The help text is the .m file beside the module.
  assert(!isempty(strfind(help('corvash'), 'back to back')));
  disp('test_corvash: all checks passed');
end
