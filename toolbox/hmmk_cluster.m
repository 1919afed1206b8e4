function varargout = hmmk_cluster(hosts, varargin)
%HMMK_CLUSTER Servers of Octave's parallel package for the fit's E-step.
%   C = HMMK_CLUSTER(HOSTS)
%   C = HMMK_CLUSTER(HOSTS, 'Path', FOLDER, 'UseTLS', false)
%   HMMK_CLUSTER(C, 'close')
%
%   Connects to a server of the parallel package (PSERVER, started on each
%   machine beforehand) on each of the machines HOSTS, a cell array of host
%   names or addresses, and readies them for HMMK_FIT(..., 'Cluster', C):
%   the toolbox folder FOLDER (default: this toolbox's folder on the client,
%   which must then exist on the servers too) goes on each server's path.
%   'UseTLS' (default true) is the package's own authentication and
%   encryption (see PCONNECT); false needs a network closed to others.
%
%   In a fit the pieces of the data are shared out among the servers once,
%   as whole trajectories or stitched parts of them, about equal rows each;
%   each server keeps its share until the fit ends. Every iteration sends
%   the model to all of them at once and takes back each piece's sufficient
%   statistics, which the client adds in piece order: the fit is bit for
%   bit that of one process. docs/scaling-out.md tells how to set up the
%   servers, and MATLAB's route (parfor or spmd on a cluster profile).
%
%   Example (servers started with pserver on two machines):
%     c = hmmk_cluster({'node1', 'node2'});
%     model = hmmk_fit(x, 3, 'gaussian', 'Lengths', n, 'Cluster', c);
%     hmmk_cluster(c, 'close');
%
%   See also HMMK_FIT, PCONNECT, PSERVER.

  if isstruct(hosts) && isfield(hosts, 'hmmkCluster')
    if numel(varargin) == 1 && strcmpi(varargin{1}, 'close')
      sclose(hosts.connections);
      return;
    end
    error('hmmk:badOption', 'hmmk_cluster: with a cluster, the one command is ''close''.');
  end
  if ischar(hosts) && any(strcmp(hosts, {'share', 'estep', 'release', 'serve', 'warm'}))
    [varargout{1:nargout}] = internal(hosts, varargin{:});
    return;
  end
  opts = hmmk_options('hmmk_cluster', varargin, {'Path', fileparts(mfilename('fullpath')), 'text'; ...
                                                 'UseTLS', true, 'logical'});
  if ischar(hosts)
    hosts = {hosts};
  end
  if ~iscellstr(hosts) || isempty(hosts)
    error('hmmk:badOption', 'hmmk_cluster: give the servers'' host names as a cell array of text.');
  end
  hmmk_parallel_package('hmmk_cluster');
  % One server at a time, so that the message names the one that is missing.
  for i = 1:numel(hosts)
    try
      probe = pconnect(hosts(i), struct('use_tls', opts.UseTLS));
      sclose(probe);
    catch e
      error('hmmk:noServer', ['hmmk_cluster: no server of the parallel package answers on %s (%s). ', ...
            'Start one there with pserver (docs/scaling-out.md).'], hosts{i}, e.message);
    end
  end
  connections = pconnect(hosts, struct('use_tls', opts.UseTLS));
  folder = strrep(opts.Path, '''', '''''');
  for i = 1:numel(hosts)
    reval(sprintf(['try, addpath(''%s''); pkg(''load'', ''parallel''); ok = exist(''hmmk_fit'', ''file'') > 0 ', ...
                   '&& exist(''corvash'') > 0; catch, ok = false; end; psend(ok, sockets(1));'], folder), ...
          connections(i + 1));
  end
  for i = 1:numel(hosts)
    if ~precv(connections(i + 1))
      sclose(connections);
      error('hmmk:noServer', 'hmmk_cluster: the server on %s finds no toolbox with its modules in %s.', ...
            hosts{i}, opts.Path);
    end
  end
  varargout{1} = struct('hmmkCluster', true, 'hosts', {hosts}, 'connections', connections, 'path', opts.Path);
end

function varargout = internal(what, varargin)
  % Used by hmmk_fit and, on the servers, by the commands it sends them.
  persistent fits
  switch what
    case 'share'
      % C = hmmk_cluster('share', C, prep, plan): each server's pieces and
      % their data, kept there under a name of this fit.
      [C, prep, plan] = varargin{:};
      if ~(isstruct(C) && isfield(C, 'hmmkCluster'))
        error('hmmk:badOption', 'hmmk_fit: ''Cluster'' must be what hmmk_cluster returns.');
      end
      C.tasks = hmmk_chain_groups(plan, numel(C.hosts));
      % A name of this fit on the servers, without touching rand's state.
      if isempty(fits)
        fits = 0;
      end
      fits = fits + 1;
      C.name = sprintf('hmmk_share_%d_%d', getpid(), fits);
      for i = 1:numel(C.tasks)
        [part, rows] = hmmk_plan_part(plan, C.tasks{i});
        reval(sprintf('%s = precv(sockets(1)); hmmk_cluster(''warm'');', C.name), C.connections(i + 1));
        psend(struct('prep', hmmk_prep_rows(prep, rows), 'plan', part), C.connections(i + 1));
      end
      varargout{1} = C;
    case 'estep'
      % parts = hmmk_cluster('estep', C, model, want): the model out to every
      % server at once, then each server's pieces' results back, in order.
      [C, model, want] = varargin{:};
      n = numel(C.tasks);
      for i = 1:n
        reval(sprintf(['try, hmmkAnswer = hmmk_cluster(''serve'', %s, precv(sockets(1))); ', ...
                       'catch e, hmmkAnswer = struct(''error'', e.message); end; ', ...
                       'psend(hmmkAnswer, sockets(1)); clear hmmkAnswer;'], C.name), C.connections(i + 1));
        psend(struct('model', model, 'want', want), C.connections(i + 1));
      end
      parts = cell(1, n);
      for i = 1:n
        parts{i} = precv(C.connections(i + 1));
      end
      for i = 1:n
        if isfield(parts{i}, 'error')
          error('hmmk:serverFailed', 'hmmk_fit: the server on %s failed: %s', C.hosts{i}, parts{i}.error);
        end
      end
      varargout{1} = parts;
    case 'release'
      C = varargin{1};
      reval(sprintf('clear %s;', C.name), C.connections(2:numel(C.tasks) + 1));
    case 'warm'
      hmmk_warm_allocator();
    case 'serve'
      [share, work] = varargin{:};
      varargout{1} = hmmk_piece_task(work.model, share.prep, share.plan, 1:numel(share.plan.first), work.want);
  end
end

%!error <hmmk_cluster: give the servers' host names as a cell array of text.>
%! hmmk_cluster({1, 2});
%!error <hmmk_fit: 'Cluster' must be what hmmk_cluster returns.>
%! hmmk_fit(randn(100, 1), 2, 'gaussian', 'Cluster', {'localhost'});
