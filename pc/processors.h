// How many threads of work the host lets this process run at once: the CPUs
// in its affinity mask, fewer where a cgroup v2 CPU quota (cpu.max) is set on
// its group or a group above it. VORLENTA_THREADS (1 to 1024) sets the number
// instead, for benchmarks.
#pragma once

#include <optional>
#include <string>

namespace pc {

unsigned ProcessorsForWork();

// ---- the parts, for tests ----

// CPUs in the calling thread's affinity mask; 1 when it cannot be read.
unsigned AffinityCpus();
// The tightest quota on the way from the group named in /proc/self/cgroup's
// text up to the cgroup root, in whole CPUs (rounded up); nothing if none.
std::optional<unsigned> CgroupCpuQuota(const std::string& proc_self_cgroup, const std::string& cgroup_root);
// A thread count from the environment variable's text; nothing if it is not one.
std::optional<unsigned> ParseThreadCount(const char* text);

}  // namespace pc
