function D = hmmk_columns(model)
  % Columns of one row of the data the model explains: the states' weights
  % for weights and logweights, the channels of mvn, the parts' columns of a
  % product, one value otherwise.
  switch model.family
    case {'weights', 'logweights'}
      D = size(model.Q, 1);
    case 'mvn'
      D = size(model.mu, 2);
    case 'product'
      D = max(cellfun(@(part) max(part.columns), model.parts));
    otherwise
      D = 1;
  end
end
