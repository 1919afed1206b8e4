function expect_error(f, message, nout)
  % Fails unless calling f() raises an error whose message is exactly message.
  % EXPECT_ERROR(F, MESSAGE, NOUT) asks f for NOUT outputs (default 0), as a
  % call "x = f()" does for NOUT = 1: a module sees that count as its nlhs.
  if nargin < 3
    nout = 0;
  end
  try
    if nout == 0
      f();
    else
      out = cell(1, nout);
      [out{:}] = f();
    end
  catch err
    if !strcmp(err.message, message)
      error('expected error "%s", got "%s"', message, err.message);
    end
    return;
  end
  error('expected error "%s", but the call succeeded', message);
end
