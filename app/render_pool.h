// The renderer's worker pool: threads started once and kept, that compute
// the rows of one render ahead of the program thread, which draws them.
//
// A job's rows are handed out in order, one at a time; each row is computed
// under a trap guard, so a floating-point trap on a worker marks the row
// instead of ending the process. Workers run with the floating-point
// environment of the thread that started the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pc/extended.h"

namespace app::render_pool {

enum RowState : uint8_t { kPending = 0, kDone = 1, kTrapped = 2 };

struct Job {
  void (*compute)(void* context, int row) = nullptr;  // the work of one row
  void* context = nullptr;
  int rows = 0;
  std::unique_ptr<std::atomic<uint8_t>[]> state;  // RowState of each row
  std::atomic<int> next{0};                       // the next row to hand out
  std::atomic<bool> cancel{false};                // stop handing out rows
  pc::FpuEnvironment env;                         // of the thread that started the job
};

// Starts the job on the pool; its rows begin at once.
void Start(Job& job);
// Waits until row is computed (or trapped) and returns its state.
RowState WaitRow(Job& job, int row);
// Hands out no more rows and waits until no worker works on the job. The job
// may go away after it; calling it twice is harmless.
void Finish(Job& job);

// The pool's size: the CPUs the process may use unless set; 0 restores it.
// Only between jobs.
void SetThreads(unsigned threads);
unsigned Threads();

}  // namespace app::render_pool
