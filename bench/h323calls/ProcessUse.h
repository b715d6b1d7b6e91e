// What a running process has used so far, read from /proc: CPU time of all its threads,
// its threads and their context switches.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

struct ProcessUse {
  double tickSeconds = 0;   // user and system time from the process's stat, in clock ticks
  double threadSeconds = 0; // time on a CPU of the live threads, from their schedstat (ns)
  bool threadTimes = false; // every live thread had a schedstat
  std::vector<long> tids;   // the live threads, sorted
  long switches = 0;        // voluntary and not, all live threads
};

/// Reads PID's use so far.
ProcessUse ReadProcessUse(pid_t pid);

/// CPU seconds used between two readings: exact (the threads' nanosecond counts) when the
/// same threads lived at both, else from the clock ticks.
double CpuSecondsBetween(const ProcessUse& before, const ProcessUse& after);

/// True when CpuSecondsBetween gives the exact figure for these readings.
bool ExactBetween(const ProcessUse& before, const ProcessUse& after);

}  // namespace bench
