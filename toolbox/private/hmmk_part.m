function part = hmmk_part(model, k)
  % Part k of a product model as a model of its own family: the part's
  % struct with the product's Q and p0, so that the family's own code serves it.
  part = model.parts{k};
  part.Q = model.Q;
  part.p0 = model.p0;
end
