function test_cluster(hosts, toolbox, absent)
  % A fit on the servers HOSTS (started by scripts/loopback-cluster.sh,
  % with the toolbox copied to TOOLBOX) against the same fit in this one
  % process, bit for bit; then the message when no server answers at ABSENT.
  addpath(toolbox);
  rand('seed', 17); randn('seed', 17);
  truth = hmmk_model('gaussian', [0.96 0.03 0.01; 0.02 0.95 0.03; 0.01 0.04 0.95], [], [0 1.2 3], [0.5 0.6 0.7]);
  % Ragged trajectories, the longest cut into several pieces.
  lengths = [9000 1 300 4200 17 2500 60 1900];
  x = hmmk_sample(truth, lengths);
  options = {'Lengths', lengths, 'MaxIterations', 8, 'PieceRows', 1000};
  warning('off', 'hmmk:notConverged');
  [m1, L1] = hmmk_fit(x, 3, 'gaussian', options{:});
  c = hmmk_cluster(hosts, 'Path', toolbox, 'UseTLS', false);
  closing = onCleanup(@() hmmk_cluster(c, 'close'));
  [mc, Lc] = hmmk_fit(x, 3, 'gaussian', options{:}, 'Cluster', c);
  assert(isequal(Lc, L1) && isequal(mc, m1), 'the cluster fit differs from the one in this process');
  % The servers still hold nothing of the fit, and serve the next one.
  x2 = round(abs(x(1:5000)) * 3);
  [mp1, Lp1] = hmmk_fit(x2, 2, 'poisson', 'MaxIterations', 3, 'PieceRows', 700);
  [mp2, Lp2] = hmmk_fit(x2, 2, 'poisson', 'MaxIterations', 3, 'PieceRows', 700, 'Cluster', c);
  assert(isequal(Lp2, Lp1) && isequal(mp2, mp1), 'a second fit on the same servers differs');
  printf('test_cluster: %d servers, fits bit for bit those of one process\n', numel(hosts));
  try
    hmmk_cluster({absent}, 'UseTLS', false);
    error('test_cluster: no error without a server');
  catch e
    assert(strcmp(e.identifier, 'hmmk:noServer'), e.message);
    assert(~isempty(strfind(e.message, sprintf('no server of the parallel package answers on %s', absent))), e.message);
  end
  disp('test_cluster: passed');
end
