function varargout = hmmk_workers(what, varargin)
% Workers of this machine that keep their share of the data for a whole
% fit (Octave: the background processes of the parallel package's
% PARCELLFUN, which live on between its calls).
%   share = hmmk_workers('share', caller, W, prep, plan)  once per fit
%   parts = hmmk_workers('estep', share, model, want)      per iteration
%   hmmk_workers('release', share)                          at the end
% The package hands each job to whichever process is free. When the data
% go out, the W jobs wait for each other before they start (a barrier
% through a folder of the file system), so that W jobs running at once are
% on W different processes, one job each: job r leaves share r of the data
% (whole chains of pieces, about equal rows) with its process. Afterwards
% each job computes the share its process holds and returns it with its
% number, so that the results come back in piece order whichever process
% ran which job. Only the model goes out and the statistics come back.
% The iterations' jobs skip the barrier: W jobs sent at once to W idle
% processes land one on each, and the answers prove it, every share exactly
% once. Should they not (a
% process lost its share when the package's processes were restarted, or
% one process took two jobs), the data go out again, each sending with a
% number of its own so that an older share never answers, and the
% iteration runs once more behind the barrier.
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
      share.direct = exist('__parcellfun_initialize_job__') == 3 && exist('__parcellfun_send_next_args__') == 3 ...
                     && exist('__parcellfun_get_next_result__') == 3 && exist('__parcellfun_set_nproc_used__') == 3;
      share = send(share);
      varargout{1} = share;
    case 'estep'
      [share, model, want] = varargin{:};
      [parts, missing] = run(share, model, want, false);
      if missing
        share = send(share);
        [parts, missing] = run(share, model, want, true);
        if missing
          error('hmmk:workersLost', '%s: the workers lost their data twice in one iteration.', share.caller);
        end
      end
      varargout{1} = parts;
    case 'release'
      share = varargin{1};
      call(share, 'drop', cell(1, share.W), true);
      sendings(share.token, -Inf);
      confirm_recursive_rmdir(false, 'local');
      rmdir(share.folder, 's');
    case 'job'
      varargout{1} = job(varargin{:});
  end
end

function share = send(share)
  W = share.W;
  sendings(share.token, 1);
  data = cell(1, W);
  for r = 1:W
    [part, rows] = hmmk_plan_part(share.plan, share.tasks{r});
    data{r} = struct('rank', r, 'prep', hmmk_prep_rows(share.prep, rows), 'plan', part);
  end
  call(share, 'keep', data, true);
end

function [parts, missing] = run(share, model, want, barrier)
  W = share.W;
  answers = call(share, 'estep', repmat({struct('model', model, 'want', want)}, 1, W), barrier);
  parts = cell(1, W);
  came = false(1, W);
  missing = false;
  for i = 1:W
    a = answers{i};
    if isempty(a.rank) || came(a.rank)
      missing = true;
    else
      came(a.rank) = true;
      parts{a.rank} = a.out;
    end
  end
end

function answers = call(share, kind, data, barrier)
  % W jobs at once, each with its DATA; behind a BARRIER one per process,
  % meeting in a folder made for this call alone.
  W = share.W;
  folder = '';
  if barrier
    folder = tempname(share.folder);
    mkdir(folder);
    cleanup = onCleanup(@() remove(folder));
  end
  token = sprintf('%s#%d', share.token, sendings(share.token, 0));
  args = cell(1, W);
  for r = 1:W
    args{r} = {'job', kind, token, folder, W, data{r}};
  end
  answers = rounds(share, args);
end

function answers = rounds(share, args)
  % One round of jobs through the job interface that PARCELLFUN is built
  % on: each PARCELLFUN call sets the function, the folder and the whole
  % load path up again in every process, and the processes' rescanning of
  % the path took 20 to 28 ms a call, as long as the work of a quarter of
  % 10^6 rows at N = 8. Here the job is set up once per fit and each round
  % only sends the arguments and takes the answers. A round cut off (an
  % error, Ctrl-C) leaves answers behind that a later round would take for
  % its own, so the next round starts the package's processes afresh:
  % their shares are gone, and the data go out again. Without that
  % interface (another version of the package), PARCELLFUN itself.
  persistent ready
  W = numel(args);
  if ~share.direct
    columns = cell(1, numel(args{1}));
    for a = 1:numel(columns)
      columns{a} = cellfun(@(job) job{a}, args, 'UniformOutput', false);
    end
    answers = parcellfun(W, @hmmk_workers, columns{:}, 'UniformOutput', false, 'VerboseLevel', 0);
    return;
  end
  try
    if ~ischar(ready) || ~strcmp(ready, share.token)
      set_up(W, ischar(ready) && strcmp(ready, 'cut'));
    end
    ready = 'cut';
    answers = one_round(args);
  catch
    % A process has died (or a job failed): fresh processes, as PARCELLFUN
    % does; a job that fails again raises its error.
    ready = 'cut';
    set_up(W, true);
    answers = one_round(args);
  end
  ready = share.token;
  if strcmp(args{1}{2}, 'drop')
    ready = [];
  end
end

function set_up(W, afresh)
  if afresh
    parcellfun_set_nproc(0);
  end
  __parcellfun_set_nproc_used__(W);
  __parcellfun_initialize_job__(@hmmk_workers, pwd(), path(), 1);
end

function answers = one_round(args)
  W = numel(args);
  answers = cell(1, W);
  sent = 0;
  for got = 1:W
    while sent < W && __parcellfun_send_next_args__(sent + 1, args{sent + 1})
      sent = sent + 1;
    end
    [idx, res] = __parcellfun_get_next_result__();
    answers{idx} = res{1};
  end
end

function n = sendings(token, add)
  % How many times this fit's data went out, the number its jobs carry.
  persistent count
  if isempty(count)
    count = containers.Map();
  end
  n = 0;
  if count.isKey(token)
    n = count(token);
  end
  n = n + add;
  if n == -Inf
    count.remove(token);
  else
    count(token) = n;
  end
end

function remove(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function answer = job(kind, token, folder, W, data)
  % In a worker process.
  persistent held
  if ~isempty(folder)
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
  end
  answer = struct('rank', [], 'out', []);
  switch kind
    case 'keep'
      hmmk_warm_allocator();
      data.token = token;
      held = data;
      answer.rank = data.rank;
    case 'drop'
      % Every sending of this fit's data.
      fit = @(t) t(1:find(t == '#', 1, 'last') - 1);
      if isstruct(held) && strcmp(fit(held.token), fit(token))
        held = [];
      end
    case 'estep'
      if isstruct(held) && strcmp(held.token, token)
        answer.rank = held.rank;
        answer.out = hmmk_piece_task(data.model, held.prep, held.plan, 1:numel(held.plan.first), data.want);
      end
  end
end
