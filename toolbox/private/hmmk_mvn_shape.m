function [type, shared, D, N, M] = hmmk_mvn_shape(model)
  % The covariance type of an 'mvn' model from the shape of its Sigma, as
  % gmdistribution reads it: D-by-D(-by-N-by-M) full, 1-by-D(-by-N-by-M)
  % diagonal, a plain D-by-D or 1-by-D shared by every state and component.
  % With D = 1 both readings give the same densities; it counts as full.
  [N, D, M] = size(model.mu);
  s = size(model.Sigma);
  if s(1) == D && s(2) == D
    type = 'full';
  else
    type = 'diagonal';
  end
  shared = numel(model.Sigma) == s(1) * s(2) && ~(N == 1 && M == 1);
end
