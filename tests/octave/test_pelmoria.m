function test_pelmoria()
  % pelmoria.mex inside Octave: results against all state paths, examples, messages.
  rand('seed', 7);

  % Small problems against the sum over all state paths.
  for N = 1:3
    T = 5;
    Q = rand(N, N) + 0.05;
    qst = rand(T, N) + 0.05;
    [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst);
    [L, ~, gammab] = brute_force_posteriors(Q, qst, T);
    assert(size(ca), [T 1]);
    assert(size(cb), [T 1]);
    assert(gamma, gammab, 1e-13);
    assert(sum(log(ca)), L, -1e-13);
    assert(sum(alpha, 2), ones(T, 1), 1e-14);
    assert(sum(beta, 2), ones(T, 1), 1e-14);
    % Forward row t is the posterior of the last row of the trajectory cut after t.
    for t = 1:T
      [~, ~, gcut] = brute_force_posteriors(Q, qst(1:t, :), t);
      assert(alpha(t, :), gcut(t, :), 1e-13);
    end
    assert(cb(T), N);
    assert(beta(T, :), repmat(1 / N, 1, N));
  end

  % The worked example to six significant digits.
  Q = [0.9 0.1; 0.2 0.8];
  qst = [0.5 0.5; 0.1 0.9; 0.4 0.6];
  [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst);
  % Within half a unit of the sixth significant digit.
  six = @(got, want) assert(all(abs(got(:) - want(:)) <= 0.5e-5 * 10 .^ floor(log10(abs(want(:))))));
  six(ca, [1; 0.46; 0.543261]);
  six(alpha, [0.5 0.5; 0.119565 0.880435; 0.208884 0.791116]);
  six(cb, [0.51; 0.49; 2]);
  six(beta, [0.176471 0.823529; 0.428571 0.571429; 0.5 0.5]);
  six(gamma, [0.176471 0.823529; 0.0924370 0.907563; 0.208884 0.791116]);

  % One row, one state, no rows.
  [ca, alpha, cb, beta, gamma] = pelmoria(Q, [0.25 0.75]);
  assert({ca, alpha, cb, beta, gamma}, {1, [0.25 0.75], 2, [0.5 0.5], [0.25 0.75]});
  [ca, alpha, cb, beta, gamma] = pelmoria(0.5, [2; 4; 8]);
  assert({ca, cb, alpha, beta, gamma}, {[2; 2; 4], [2; 4; 1], ones(3, 1), ones(3, 1), ones(3, 1)});
  [ca, alpha, cb, beta, gamma] = pelmoria(Q, zeros(0, 2));
  assert({size(ca), size(alpha), size(cb), size(beta), size(gamma)}, {[0 1], [0 2], [0 1], [0 2], [0 2]});

  % A zero emission row in the middle: NaN posteriors, but no error.
  [~, ~, ~, ~, gamma] = pelmoria(Q, [0.5 0.5; 0 0; 0.4 0.6]);
  assert(all(isnan(gamma(:))));

  % Messages, with Octave's "pelmoria: " in front, in their order.
  expect_outputs(4, {Q, qst}, 'pelmoria: Five output argument required.');
  expect_outputs(6, {Q}, 'pelmoria: Five output argument required.');
  expect_error(@() pelmoria(Q, qst), 'pelmoria: Five output argument required.');
  expect_outputs(5, {Q}, 'pelmoria: Two input argument required.');
  expect_outputs(5, {Q, qst, qst}, 'pelmoria: Two input argument required.');
  expect_outputs(5, {zeros(0, 0), qst}, 'pelmoria: Q is not an N by N matrix.');
  expect_outputs(5, {ones(2, 3), qst}, 'pelmoria: Q is not an N by N matrix.');
  expect_outputs(5, {ones(3, 2), qst}, 'pelmoria: Q is not an N by N matrix.');
  expect_outputs(5, {int32(ones(3)), qst}, 'pelmoria: Q is not an N by N matrix.');
  expect_outputs(5, {eye(2), [1 0; 0 1]}, 'pelmoria: halvergrin:qt_not_normalizeable in osmundry');
  expect_outputs(5, {zeros(0, 0), zeros(3, 0)}, 'pelmoria: halvergrin:qt_not_normalizeable in osmundry');
  expect_outputs(5, {single(Q), qst}, 'pelmoria: Q must be a real, full double matrix.');
  expect_outputs(5, {Q, qst + 1i}, 'pelmoria: qst must be a real, full double matrix.');
  expect_outputs(5, {Q, sparse(qst)}, 'pelmoria: qst must be a real, full double matrix.');
  expect_outputs(5, {Q, qst > 0.3}, 'pelmoria: qst must be a real, full double matrix.');

  assert(!isempty(strfind(help('pelmoria'), 'scale factors')));
  disp('test_pelmoria: all checks passed');
end

function expect_outputs(nout, args, message)
  % Fails unless pelmoria(args{:}) asked for nout outputs raises exactly message.
  out = cell(1, nout);
  try
    [out{:}] = pelmoria(args{:});
  catch err
    if !strcmp(err.message, message)
      error('expected error "%s", got "%s"', message, err.message);
    end
    return;
  end
  error('expected error "%s", but the call succeeded', message);
end
