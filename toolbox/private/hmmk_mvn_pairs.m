function prep = hmmk_mvn_pairs(prep)
  % Adds to prepared 'mvn' data the product of every pair of columns of
  % [1 x] (upper triangle, column by column), one row per pair, so that an
  % EM iteration's sums over the complete rows are one matrix product with
  % the posteriors (hmmk_mvn_stats; rows of pairs against columns of data
  % runs fastest). Only while it takes at most 2^25 numbers (256 MB):
  % otherwise the statistics take one product per state.
  D = prep.D;
  T = size(prep.Xc1, 1);
  if T * (D + 1) * (D + 2) / 2 > 2 ^ 25
    return;
  end
  [a, b] = find(triu(true(D + 1)));
  prep.pairsByRow = (prep.Xc1(:, a) .* prep.Xc1(:, b))';
end
