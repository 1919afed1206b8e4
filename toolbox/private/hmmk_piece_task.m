function out = hmmk_piece_task(model, prep, plan, pieces, want)
% The E-step's work on pieces PIECES of PLAN (whole chains), wherever it
% runs: this process, a forked worker or a cluster server. WANT.stats keeps
% each piece's emission statistics (hmmk_stats), WANT.gamma its posteriors,
% WANT.segments the log-likelihood of each trajectory part (hmmk_stitch).
  weigh = @(p) piece_weights(model, prep, plan, p, want.segments);
  collect = @(p, g, piecePrep) piece_results(model, piecePrep, g, want);
  out = hmmk_stitch(model.Q, plan, pieces, weigh, collect, want.segments);
end

function [H, offset, piecePrep] = piece_weights(model, prep, plan, p, perRow)
  piecePrep = hmmk_prep_rows(prep, (plan.first(p):plan.last(p))');
  if perRow
    [H, offset] = hmmk_emission(model, piecePrep);
  else
    [H, offset] = hmmk_emission(model, piecePrep, 'total');
  end
  s = plan.starts{p};
  H(s, :) = H(s, :) .* model.p0;
end

function r = piece_results(model, piecePrep, g, want)
  r = struct('stats', [], 'gamma', []);
  if want.stats
    r.stats = hmmk_stats(model, piecePrep, g);
  end
  if want.gamma
    r.gamma = g;
  end
end
