function [dates, columns] = finance_data(caller)
  % The daily prices of gnuplot's finance example, finance.dat (Debian package
  % gnuplot-doc, /usr/share/doc/gnuplot/examples; contributed to gnuplot by John
  % Bollinger for its finance.dem): the dates and the columns open, high, low,
  % close and volume. CALLER names the demo in the message when it is missing.
  file = '/usr/share/doc/gnuplot/examples/finance.dat';
  if ~exist(file, 'file')
    error('%s: %s not found; it comes with Debian''s gnuplot-doc (apt-get install gnuplot-doc).', caller, file);
  end
  fid = fopen(file);
  columns = textscan(fid, '%s %f %f %f %f %f %*[^\n]');   % date, open, high, low, close, volume
  fclose(fid);
  dates = datenum(columns{1}, 'mm/dd/yyyy');
  columns = columns(2:6);
end
