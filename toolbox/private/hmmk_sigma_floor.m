function floor = hmmk_sigma_floor(opts, prep)
  % The floor of gaussian sigmas for the prepared values PREP: 'MinSigma'
  % when given, else 1e-3 of the data's robust scale (each gaussian part of
  % a product on its own column), which a fit computes once and keeps in
  % prep.minSigma, as the scale sorts the data.
  floor = opts.MinSigma;
  if isempty(floor) && isfield(prep, 'minSigma')
    floor = prep.minSigma;
  elseif isempty(floor)
    floor = 1e-3 * hmmk_robust_scale(prep.x(prep.observed), prep.centre);
  end
end
