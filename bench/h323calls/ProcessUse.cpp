#include "ProcessUse.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// The process's user and system time from /proc/PID/stat, in seconds.
double TickSeconds(const std::string& base) {
  std::ifstream stat(base + "/stat");
  std::string st;
  std::getline(stat, st);
  const size_t close = st.rfind(')');
  if (close == std::string::npos || close + 2 > st.size()) return 0;
  std::istringstream fields(st.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  if (f.size() <= 12) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

ProcessUse ReadProcessUse(pid_t pid) {
  ProcessUse u;
  const std::string base = "/proc/" + std::to_string(pid);
  u.tickSeconds = TickSeconds(base);
  double ns = 0;
  bool all = true;
  DIR* d = opendir((base + "/task").c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    u.tids.push_back(std::stol(e->d_name));
    const std::string task = base + "/task/" + e->d_name;
    std::ifstream sched(task + "/schedstat");
    double onCpu = 0;
    if (sched >> onCpu)
      ns += onCpu;
    else
      all = false;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) u.switches += std::stol(line.substr(line.find(':') + 1));
  }
  if (d) closedir(d);
  std::sort(u.tids.begin(), u.tids.end());
  u.threadTimes = all && !u.tids.empty();
  u.threadSeconds = ns / 1e9;
  return u;
}

bool ExactBetween(const ProcessUse& before, const ProcessUse& after) {
  return before.threadTimes && after.threadTimes && before.tids == after.tids;
}

double CpuSecondsBetween(const ProcessUse& before, const ProcessUse& after) {
  return ExactBetween(before, after) ? after.threadSeconds - before.threadSeconds
                                     : after.tickSeconds - before.tickSeconds;
}

}  // namespace bench
