function out = hmmk_spread(caller, model, prep, plan, opts, want)
% hmmk_piece_task over every piece of PLAN: in this process, on
% opts.Workers processes of this machine, or on the servers of opts.Cluster
% (hmmk_cluster), the last two keeping their share of the data when a fit
% has given it to them (hmmk_workers, hmmk_cluster 'share'). The results
% come back per piece, in piece order, whoever computed them, so that the
% caller's sums are the same for any number of workers.
  P = numel(plan.first);
  if isfield(opts, 'Cluster') && ~isempty(opts.Cluster)
    parts = hmmk_cluster('estep', opts.Cluster, model, want);
  elseif isfield(opts, 'workerShare')
    parts = hmmk_workers('estep', opts.workerShare, model, want);
  elseif isfield(opts, 'Workers') && opts.Workers > 1 && plan.chain(end) > 1
    W = opts.Workers;
    tasks = hmmk_chain_groups(plan, min(plan.chain(end), 2 * W));
    if exist('OCTAVE_VERSION', 'builtin')
      hmmk_parallel_package(caller);
      % The package's workers are processes of their own, started once: each
      % task gets its rows of the data through a pipe. They are given a
      % handle to the function itself, since an anonymous function made here
      % could not see this folder's private functions from there.
      n = numel(tasks);
      preps = cell(1, n);
      plans = cell(1, n);
      for t = 1:n
        [plans{t}, rows] = hmmk_plan_part(plan, tasks{t});
        preps{t} = hmmk_prep_rows(prep, rows);
        tasks{t} = 1:numel(tasks{t});
      end
      parts = parcellfun(W, @hmmk_piece_task, repmat({model}, 1, n), preps, plans, tasks, ...
                         repmat({want}, 1, n), 'UniformOutput', false, 'VerboseLevel', 0);
    else
      parts = cell(size(tasks));
      % A pool of the Parallel Computing Toolbox when one is open; without
      % one, parfor runs the tasks here, one after another.
      parfor (t = 1:numel(tasks), W)
        parts{t} = hmmk_piece_task(model, prep, plan, tasks{t}, want);
      end
    end
  else
    parts = {hmmk_piece_task(model, prep, plan, 1:P, want)};
  end
  out = parts{1};
  names = fieldnames(out);
  for t = 2:numel(parts)
    for i = 1:numel(names)
      out.(names{i}) = [out.(names{i}); parts{t}.(names{i})];
    end
  end
end
