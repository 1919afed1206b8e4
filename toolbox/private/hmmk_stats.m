function S = hmmk_stats(model, prep, gamma)
% The emission statistics the M-step needs from the rows of PREP, whose
% posteriors are GAMMA. They add over rows (hmmk_stats_add), so that the
% rows may be taken in pieces, or by several workers, and summed.
  switch prep.family
    case {'gaussian', 'poisson'}
      S = prep.design' * gamma;      % gaussian: [sum g x^2; sum g x; sum g], x centred
    case 'discrete'
      S = full(prep.indicator' * gamma);
    otherwise
      S = [];
  end
end
