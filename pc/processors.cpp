/*
 * Works out a thread count from the affinity mask, lowers it to the tightest cgroup quota, and
 * lets a valid VORLENTA_THREADS replace the result. A source that cannot be read or parsed drops
 * out instead of failing the call, so the answer is at least 1. Nothing is cached: each call reads
 * the sources again.
 */
#include "pc/processors.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <thread>

namespace pc {

namespace {

constexpr unsigned kMaxThreads = 1024;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "QUOTA PERIOD" in microseconds, or "max PERIOD" for none.
std::optional<unsigned> QuotaOf(const std::string& cpu_max) {
  std::istringstream in(cpu_max);
  std::string quota;
  unsigned long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period == 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long q = std::strtoull(quota.c_str(), &end, 10);
  if (errno != 0 || end == quota.c_str() || *end != 0) return std::nullopt;
  // Rounds up, so part of a CPU counts as a whole one: "150000 100000" gives 249999 / 100000 = 2.
  const unsigned long long cpus = (q + period - 1) / period;
  return static_cast<unsigned>(cpus == 0 ? 1 : cpus < kMaxThreads ? cpus : kMaxThreads);
}

}  // namespace

unsigned AffinityCpus() {
#if defined(__EMSCRIPTEN__)
  // The browser has no affinity mask: its count of cores is the one there is.
  return std::max(1u, std::thread::hardware_concurrency());
#else
  constexpr int kMaskCpus = 4096;
  cpu_set_t* set = CPU_ALLOC(kMaskCpus);
  if (set == nullptr) return 1;
  const size_t bytes = CPU_ALLOC_SIZE(kMaskCpus);
  unsigned n = 1;
  // If the call fails, as it does when the kernel's mask is wider than this one, n stays 1.
  if (sched_getaffinity(0, bytes, set) == 0) n = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
  CPU_FREE(set);
  return n == 0 ? 1 : n;
#endif
}

std::optional<unsigned> CgroupCpuQuota(const std::string& proc_self_cgroup, const std::string& cgroup_root) {
  // The unified hierarchy's line: "0::/the/group".
  std::istringstream lines(proc_self_cgroup);
  std::string line, group;
  bool found = false;
  while (std::getline(lines, line)) {
    if (line.rfind("0::", 0) == 0) {
      group = line.substr(3);
      found = true;
    }
  }
  if (!found) return std::nullopt;
  std::optional<unsigned> tightest;
  for (;;) {
    // A missing cpu.max reads as empty text, which QuotaOf turns into no limit at this level.
    if (auto q = QuotaOf(ReadAll(cgroup_root + group + "/cpu.max")); q && (!tightest || *q < *tightest))
      tightest = q;
    const size_t slash = group.find_last_of('/');
    if (group.empty() || slash == std::string::npos) break;
    // From /a/b this goes to /a, then to the empty string, which reads the root's own file before
    // the loop ends.
    group.erase(slash);
  }
  return tightest;
}

std::optional<unsigned> ParseThreadCount(const char* text) {
  if (text == nullptr || *text == 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || n < 1 || n > static_cast<long>(kMaxThreads)) return std::nullopt;
  return static_cast<unsigned>(n);
}

unsigned ProcessorsForWork() {
  unsigned n = AffinityCpus();
  if (auto q = CgroupCpuQuota(ReadAll("/proc/self/cgroup"), "/sys/fs/cgroup"); q && *q < n) n = *q;
  const char* wanted = std::getenv("VORLENTA_THREADS");
  if (wanted == nullptr) return n;
  // The override may exceed both the mask and the quota. A variable set to empty text is refused
  // and reaches the message below.
  if (auto t = ParseThreadCount(wanted)) return *t;
  std::fprintf(stderr, "vorlenta: VORLENTA_THREADS=%s is not a number of threads from 1 to %u; using %u\n", wanted,
               kMaxThreads, n);
  return n;
}

}  // namespace pc
