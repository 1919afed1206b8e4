function scale = hmmk_robust_scale(x, centre)
  % The data's spread that a few outliers do not set: the median absolute
  % deviation as a standard deviation, else the interquartile range, else
  % the standard deviation (more than half the values equal).
  x = sort(x);
  n = numel(x);
  scale = 0;
  if n > 0
    middle = @(v) (v(floor((n + 1) / 2)) + v(ceil((n + 1) / 2))) / 2;
    deviation = sort(abs(x - middle(x)));
    scale = 1.482602218505602 * middle(deviation);
    if ~(scale > 0)
      scale = (x(max(1, round(0.75 * n))) - x(max(1, round(0.25 * n)))) / 1.3489795003921634;
    end
    if ~(scale > 0)
      scale = std(x);
    end
  end
  if ~(scale > 0)
    scale = max(abs(centre), 1);
  end
end
