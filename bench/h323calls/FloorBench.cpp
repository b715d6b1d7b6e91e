// PacedUdpPairFloor: what this machine charges for the bare rhythm of a two-way call, as a
// yardstick for H323epTwoWayGsmCallCpu. Two processes each wake every 20 ms at absolute times,
// send one 45-byte datagram (an RTP header and a GSM frame) to the other over 127.0.0.1 and
// read what has arrived with one recvmmsg, and do nothing else. Their CPU per process is the
// floor under any endpoint that sends 20 ms packets; the call's figure less this one is what
// the endpoint itself adds. Both are read the same way (the threads' schedstat), over
// BENCH_CALL_SECONDS (30 by default).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ProcessUse.h"

namespace {

// A UDP socket on 127.0.0.1 with a port of the kernel's choice; its address in ADDRESS.
int LoopbackSocket(sockaddr_in& address) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  return s;
}

// The paced loop of one side; never returns.
[[noreturn]] void PacedLoop(int s, const sockaddr_in& peer) {
  unsigned char packet[45] = {0x80, 3};
  unsigned char in[8][64];
  iovec iov[8];
  mmsghdr msgs[8];
  for (int i = 0; i < 8; ++i) {
    iov[i] = {in[i], sizeof in[i]};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (;;) {
    due.tv_nsec += 20000000L;
    if (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      ++due.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    sendto(s, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    recvmmsg(s, msgs, 8, MSG_DONTWAIT, nullptr);
  }
}

void PacedUdpPairFloor(benchmark::State& state) {
  const char* env = getenv("BENCH_CALL_SECONDS");
  const int seconds = std::max(5, env ? atoi(env) : 30);
  for (auto _ : state) {
    sockaddr_in a{}, b{};
    const int sa = LoopbackSocket(a), sb = LoopbackSocket(b);
    if (sa < 0 || sb < 0) {
      state.SkipWithError("no loopback socket");
      return;
    }
    const pid_t alice = fork();
    if (alice == 0) PacedLoop(sa, b);
    const pid_t bob = fork();
    if (bob == 0) PacedLoop(sb, a);
    close(sa);
    close(sb);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bench::ProcessUse a0 = bench::ReadProcessUse(alice), b0 = bench::ReadProcessUse(bob);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const bench::ProcessUse a1 = bench::ReadProcessUse(alice), b1 = bench::ReadProcessUse(bob);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    for (pid_t pid : {alice, bob}) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const double aliceCpu = bench::CpuSecondsBetween(a0, a1), bobCpu = bench::CpuSecondsBetween(b0, b1);
    state.counters["cpu_percent_per_process"] = 50.0 * (aliceCpu + bobCpu) / wall;
    state.counters["exact"] = bench::ExactBetween(a0, a1) && bench::ExactBetween(b0, b1) ? 1 : 0;
    state.counters["switches_per_s"] = (a1.switches - a0.switches + b1.switches - b0.switches) / (2 * wall);
  }
}
BENCHMARK(PacedUdpPairFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
