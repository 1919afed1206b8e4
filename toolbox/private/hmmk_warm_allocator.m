function hmmk_warm_allocator()
% Readies a worker or server process for the E-step's arrays. A process
% that has not yet freed a large array hands arrays of a few MB out as
% fresh mappings of the system and gives them back at every free, so that
% each iteration faulted its pieces' arrays in anew (at N = 8 and 250000
% rows, 6800 page faults a job and a third of its time). Freeing one
% array of nearly 32 MB, glibc's ceiling for this, raises the process's
% thresholds for good: later arrays up to that size come from its heap.
  warm = zeros(4e6, 1);
  clear warm;
end
