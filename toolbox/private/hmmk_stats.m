function S = hmmk_stats(model, prep, gamma)
% The emission statistics the M-step needs from the rows of PREP, whose
% posteriors are GAMMA. They add over rows (hmmk_stats_add), so that the
% rows may be taken in pieces, or by several workers, and summed.
  switch prep.family
    case {'gaussian', 'poisson'}
      S = prep.design' * gamma;      % gaussian: [sum g x^2; sum g x; sum g], x centred
    case 'discrete'
      S = full(prep.indicator' * gamma);
    case 'mvn'
      S = hmmk_mvn_stats(model, prep, gamma);
    case 'product'
      % Each part's own statistics, in a cell that hmmk_stats_add sums.
      S = cell(1, numel(model.parts));
      for k = 1:numel(model.parts)
        S{k} = hmmk_stats(hmmk_part(model, k), prep.parts{k}, gamma);
      end
    otherwise
      S = [];
  end
end
