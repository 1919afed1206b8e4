function varargout = hmmk_workers(what, varargin)
% Workers of this machine that keep their share of the data for a whole
% fit (Octave: the background processes of the parallel package's
% PARCELLFUN, which live on between its calls).
%   share = hmmk_workers('share', caller, W, prep, plan)  once per fit
%   parts = hmmk_workers('estep', share, model, want)      per iteration
%   hmmk_workers('release', share)                          at the end
% The package hands each job to whichever process is free, so every call
% sends W jobs that wait for each other before they start (a barrier
% through a folder of the file system): W jobs running at once are on W
% different processes, one job each. At the share, job r leaves share r
% of the data (whole chains of pieces, about equal rows) with its process;
% afterwards each job computes the share its process holds and returns it
% with its number, so that the results come back in piece order whichever
% process ran which job. Only the model goes out and the statistics come
% back. A process that has lost its share (the package's processes were
% restarted) makes the iteration send the data again, once.
  switch what
    case 'share'
      [caller, W, prep, plan] = varargin{:};
      hmmk_parallel_package(caller);
      W = min([W, plan.chain(end), nproc()]);
      share.caller = caller;
      share.W = W;
      share.folder = tempname();
      mkdir(share.folder);
      share.token = share.folder;       % no other fit's (and rand's state stays the caller's)
      share.tasks = hmmk_chain_groups(plan, W);
      share.W = numel(share.tasks);
      share.prep = prep;
      share.plan = plan;
      share = send(share);
      varargout{1} = share;
    case 'estep'
      [share, model, want] = varargin{:};
      [parts, missing] = run(share, model, want);
      if missing
        share = send(share);
        [parts, missing] = run(share, model, want);
        if missing
          error('hmmk:workersLost', '%s: the workers lost their data twice in one iteration.', share.caller);
        end
      end
      varargout{1} = parts;
    case 'release'
      share = varargin{1};
      call(share, 'drop', cell(1, share.W));
      confirm_recursive_rmdir(false, 'local');
      rmdir(share.folder, 's');
    case 'job'
      varargout{1} = job(varargin{:});
  end
end

function share = send(share)
  W = share.W;
  data = cell(1, W);
  for r = 1:W
    [part, rows] = hmmk_plan_part(share.plan, share.tasks{r});
    data{r} = struct('rank', r, 'prep', hmmk_prep_rows(share.prep, rows), 'plan', part);
  end
  call(share, 'keep', data);
end

function [parts, missing] = run(share, model, want)
  W = share.W;
  answers = call(share, 'estep', repmat({struct('model', model, 'want', want)}, 1, W));
  parts = cell(1, W);
  missing = false;
  for i = 1:W
    a = answers{i};
    if isempty(a.rank)
      missing = true;
    else
      parts{a.rank} = a.out;
    end
  end
end

function answers = call(share, kind, data)
  % W jobs at once, one per process, each with its DATA; the folder where
  % they meet is made for this call alone.
  W = share.W;
  folder = tempname(share.folder);
  mkdir(folder);
  cleanup = onCleanup(@() remove(folder));
  answers = parcellfun(W, @hmmk_workers, repmat({'job'}, 1, W), repmat({kind}, 1, W), ...
                       repmat({share.token}, 1, W), repmat({folder}, 1, W), repmat({W}, 1, W), ...
                       data, 'UniformOutput', false, 'VerboseLevel', 0);
end

function remove(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function answer = job(kind, token, folder, W, data)
  % In a worker process.
  persistent held
  % Wait for the other W - 1 jobs of this call.
  fclose(fopen(fullfile(folder, sprintf('%d', getpid())), 'w'));
  % Should one of them never come (its process failed before this line),
  % give up rather than hold the others for ever.
  waiting = tic;
  arrived = dir(folder);
  while sum(~[arrived.isdir]) < W
    if toc(waiting) > 120
      error('hmmk:workersLost', 'the workers did not all start within 120 s.');
    end
    pause(0.0005);
    arrived = dir(folder);
  end
  answer = struct('rank', [], 'out', []);
  switch kind
    case 'keep'
      data.token = token;
      held = data;
      answer.rank = data.rank;
    case 'drop'
      if isstruct(held) && strcmp(held.token, token)
        held = [];
      end
    case 'estep'
      if isstruct(held) && strcmp(held.token, token)
        answer.rank = held.rank;
        answer.out = hmmk_piece_task(data.model, held.prep, held.plan, 1:numel(held.plan.first), data.want);
      end
  end
end
