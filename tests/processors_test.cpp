// The pool's size: the affinity mask, a cgroup v2 quota on the way up to the
// root, and the environment's thread count.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pc/processors.h"

namespace {

namespace fs = std::filesystem;

// The expected count is the smallest quota divided by its period over the group and its ancestors,
// rounded up: 150000/100000 is 1.5 and gives 2, while 5000/100000 is 0.05 and gives 1. With /a at
// 1 CPU and /a/b at 4, the parent's 1 wins. A group without a usable limit gives nullopt, not 0.
TEST(Processors, TheTightestCgroupQuotaOnTheWayUpInWholeCpus) {
  struct Group {
    const char* path;
    const char* cpu_max;  // nullptr: no file
  };
  struct Case {
    const char* what;
    const char* proc_self_cgroup;
    std::vector<Group> groups;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"no quota", "0::/a\n", {{"/a", "max 100000\n"}}, std::nullopt},
      {"one and a half CPUs round up", "0::/a\n", {{"/a", "150000 100000\n"}}, 2u},
      {"a parent's quota binds", "0::/a/b\n", {{"/a", "100000 100000\n"}, {"/a/b", "400000 100000\n"}}, 1u},
      {"less than one CPU still runs", "0::/a\n", {{"/a", "5000 100000\n"}}, 1u},
      {"no cpu.max anywhere", "0::/a/b\n", {}, std::nullopt},
      {"the root group's own", "0::/\n", {{"", "300000 100000\n"}}, 3u},
      {"only v1 lines", "4:cpu,cpuacct:/a\n", {{"/a", "100000 100000\n"}}, std::nullopt},
      {"garbage in cpu.max", "0::/a\n", {{"/a", "lots 100000\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // mkdtemp writes the name it picks over the X's, so this must be a writable array, made anew
    // for each case.
    char tmpl[] = "/tmp/vorlenta-cgroup-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    // Both levels are made for all cases, since ofstream creates no directories; a group not
    // listed just has no cpu.max.
    fs::create_directories(root / "a" / "b");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // quota is read. The root group's empty path gives root + "/cpu.max".
    for (const Group& g : c.groups) std::ofstream(root.string() + g.path + "/cpu.max") << g.cpu_max;
    EXPECT_EQ(pc::CgroupCpuQuota(c.proc_self_cgroup, root.string()), c.cpus);
    fs::remove_all(root);
  }
}

TEST(Processors, ThreadCountFromTheEnvironment) {
  struct Case {
    const char* text;
    std::optional<unsigned> threads;
  };
  // 1024 is the largest count taken and 1025 is refused, not clamped. The whole text must be a
  // number, so "4x" does not pass as 4.
  for (Case c : {Case{"2", 2u}, Case{"1024", 1024u}, Case{"0", std::nullopt}, Case{"1025", std::nullopt},
                 Case{"-3", std::nullopt}, Case{"4x", std::nullopt}, Case{"", std::nullopt},
                 Case{nullptr, std::nullopt}}) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    EXPECT_EQ(pc::ParseThreadCount(c.text), c.threads);
  }
}

#if !defined(__EMSCRIPTEN__)  // the browser has no affinity mask
TEST(Processors, TheAffinityMaskCounts) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes a CPU from the saved mask, because sched_setaffinity fails for a mask with no CPU the
  // process may use.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned n = pc::AffinityCpus();
  // Restored before the expectation, so that a failure cannot leave later tests pinned to one CPU.
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(pc::AffinityCpus(), static_cast<unsigned>(CPU_COUNT(&saved)));
}
#endif

}  // namespace
