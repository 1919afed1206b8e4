function rows = hmmk_piece_rows(opts, N, caller)
% Rows per piece: opts.PieceRows when given, else the default for N states,
% 2^19 entries of a T-by-N array (4 MB) rounded to a power of two rows,
% between 2^10 and 2^18 rows. Measured (docs/performance.md): smaller pieces
% pay the layer's own work per piece (about 0.5 to 0.8 ms: the piece's data,
% its emission weights, its statistics) more often; from about 2^20 entries
% on, the arrays the host creates for a call no longer come from the memory
% that the previous piece freed, and their pages fault afresh.
  if isfield(opts, 'PieceRows') && ~isempty(opts.PieceRows)
    rows = opts.PieceRows;
    if rows < 1
      error('hmmk:badOption', '%s: ''PieceRows'' must be a whole number >= 1, or Inf.', caller);
    end
  else
    rows = min(2 ^ 18, max(2 ^ 10, 2 ^ round(log2(2 ^ 19 / N))));
  end
end
