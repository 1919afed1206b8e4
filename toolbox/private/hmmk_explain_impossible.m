function hmmk_explain_impossible(caller, model, X, ends)
% Raises the error that names the first trajectory of probability 0 under
% MODEL and the row where its last possible path ends. X is the data or
% their preparation. Found by bisection over the prefixes of that
% trajectory: the shortest prefix that no path explains ends at that row.
  H = hmmk_emission(model, X);
  starts = [1; ends(1:end - 1) + 1];
  H(starts, :) = H(starts, :) .* model.p0;
  Q = model.Q;
  for k = 1:numel(ends)
    if ~(corvash(Q, H(starts(k):ends(k), :), ends(k) - starts(k) + 1) > -Inf)
      break;
    end
  end
  s = starts(k);
  lo = 0;                       % a prefix of lo rows is possible
  hi = ends(k) - s + 1;         % one of hi rows is not
  while hi - lo > 1
    mid = floor((lo + hi) / 2);
    if corvash(Q, H(s:s + mid - 1, :), mid) > -Inf
      lo = mid;
    else
      hi = mid;
    end
  end
  error('hmmk:impossibleTrajectory', ...
        ['%s: trajectory %d has probability 0 under the model: no path of possible states ', ...
         '(p0, Q and the emissions) reaches row %d.'], caller, k, s + hi - 1);
end
