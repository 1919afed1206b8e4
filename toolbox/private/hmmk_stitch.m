function out = hmmk_stitch(Q, plan, pieces, weigh, collect, segmentLogs)
% Forward-backward over the pieces PIECES of PLAN (hmmk_pieces; whole
% chains, in ascending order), one CORVASH call per piece and one more for
% each piece whose last trajectory goes on in the next, with the results of
% one call over all rows (to rounding).
%
% WEIGH(p) gives piece p's emission weights H (p0 already on its rows in
% plan.starts{p}), their offset (the sum over its rows, or per row when
% SEGMENTLOGS) and anything COLLECT needs; COLLECT(p, gamma, that) is kept
% for each piece, gamma its exact posteriors. Per position i of PIECES: L(i)
% the log-likelihood of the piece's rows given the rows before them (with
% the offsets), counts{i} its transition counts (the step into its first
% row included when that row continues a trajectory), first{i} the sum of
% the posteriors of its rows in plan.starts, collected{i}, seconds(i) the
% time in CORVASH, and with SEGMENTLOGS segments{i}, the same as L for each
% part of a trajectory in the piece.
%
% A cut between rows c and c+1 of one trajectory is joined exactly:
% forward, the filtered distribution at c (the last row of the piece's
% posteriors, since nothing follows it there) gives the predicted one at
% c+1, pred = alpha_c * Q, which weights row c+1 as p0 weights a first row;
% so the next piece's forward variables and its log-likelihood are those
% of the whole trajectory. Backward, the next piece's exact posteriors at
% c+1 are proportional to pred .* H(c+1,:) .* beta(c+1,:), so
% r = gamma(c+1,:) ./ pred is the emission times the backward message
% there, Q * r' the backward message at c: it weights row c as the end of
% the piece and makes that piece's backward variables, posteriors and
% counts exact too. The step across the cut counts
% alpha_c' .* Q .* r, normalised to 1. Where pred is 0 no path arrives,
% gamma is 0 as well and r is taken as 0.
  if nargin < 6
    segmentLogs = false;
  end
  n = numel(pieces);
  out.L = zeros(n, 1);
  out.counts = cell(n, 1);
  out.first = cell(n, 1);
  out.collected = cell(n, 1);
  out.segments = cell(n, 1);
  out.seconds = zeros(n, 1);
  pieces = pieces(:)';
  heads = [find(~plan.carryIn(pieces))', n + 1];
  for c = 1:numel(heads) - 1
    chain = heads(c):heads(c + 1) - 1;       % positions in PIECES
    last = chain(end);
    alpha = cell(1, numel(chain));
    % Forward over all but the chain's last piece: the filtered rows at the
    % cuts and the log-likelihoods.
    for i = chain(1:end - 1)
      p = pieces(i);
      [H, offset] = weigh(p);
      if i > chain(1)
        H(1, :) = H(1, :) .* (alpha{i - chain(1)} * Q);
      end
      began = tic;
      [Lp, ~, g] = corvash(Q, H, plan.ends{p});
      out.seconds(i) = out.seconds(i) + toc(began);
      alpha{i - chain(1) + 1} = g(end, :);
      out.L(i) = Lp + sum(offset);
      if segmentLogs
        out.segments{i} = segment_logs(Q, H, offset, plan.ends{p});
      end
    end
    % Backward from the chain's last piece: each piece exact, then the
    % backward message for the one before it.
    beta = [];
    for i = last:-1:chain(1)
      p = pieces(i);
      [H, offset, that] = weigh(p);
      if i > chain(1)
        alphaIn = alpha{i - chain(1)};
        pred = alphaIn * Q;
        H(1, :) = H(1, :) .* pred;
      end
      if i == last
        if segmentLogs
          out.segments{i} = segment_logs(Q, H, offset, plan.ends{p});
        end
      else
        H(end, :) = H(end, :) .* beta;
      end
      began = tic;
      [Lp, counts, g] = corvash(Q, H, plan.ends{p});
      out.seconds(i) = out.seconds(i) + toc(began);
      if i == last
        out.L(i) = Lp + sum(offset);
      end
      if i > chain(1)
        r = g(1, :) ./ pred;
        r(pred == 0) = 0;
        xi = (alphaIn' .* Q) .* r;
        counts = counts + xi / sum(xi(:));
        beta = (Q * r')';
        beta = beta / max(beta);
      end
      out.counts{i} = counts;
      out.first{i} = sum(g(plan.starts{p}, :), 1);
      out.collected{i} = collect(p, g, that);
    end
  end
end

function L = segment_logs(Q, H, offset, ends)
  % The log-likelihood of each trajectory part of a piece, its rows'
  % offsets included.
  starts = [1; ends(1:end - 1) + 1];
  L = zeros(numel(ends), 1);
  for k = 1:numel(ends)
    L(k) = corvash(Q, H(starts(k):ends(k), :), ends(k) - starts(k) + 1);
  end
  part = cumsum(accumarray(starts, 1, [ends(end), 1]));
  L = L + accumarray(part, offset, [numel(ends), 1]);
end
