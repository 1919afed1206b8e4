function rows = hmmk_piece_rows(opts, N, caller)
% Rows per piece: opts.PieceRows when given, else the default for N states,
% about 2^17 entries of a T-by-N array (1 MB), between 2^12 and 2^17 rows.
% Smaller pieces pay the calls' fixed costs and the layer's per-piece work
% more often; larger ones make the host create arrays that no longer come
% from the memory the previous piece freed, whose pages fault afresh
% (docs/performance.md).
  if isfield(opts, 'PieceRows') && ~isempty(opts.PieceRows)
    rows = opts.PieceRows;
    if rows < 1
      error('hmmk:badOption', '%s: ''PieceRows'' must be a whole number >= 1, or Inf.', caller);
    end
  else
    rows = min(2 ^ 17, max(2 ^ 12, 2 ^ round(log2(2 ^ 17 / N))));
  end
end
