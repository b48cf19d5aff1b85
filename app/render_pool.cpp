/*
 * Spreads the rows of one job over worker threads that persist between jobs. Start posts the job
 * under the lock, workers claim rows from its atomic counter and publish a state for each, WaitRow
 * blocks on one row, and Finish withdraws the job and waits for the workers to leave. The job has
 * to stay alive until Finish returns, since workers hold a bare pointer to it.
 */
#include "app/render_pool.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/processors.h"
#include "pc/runtime.h"

namespace app::render_pool {

namespace {

struct Pool {
  std::mutex lock;
  std::condition_variable wake;      // a job was posted, or the pool stops
  std::condition_variable idle;      // the last worker left the job
  Job* job = nullptr;                // the job being handed out
  uint64_t generation = 0;           // counts jobs posted
  int active = 0;                    // workers inside the job
  bool stopping = false;
  std::vector<std::thread> workers;
  unsigned wanted = 0;               // 0: the CPUs the process may use
};

// Kept for the life of the process; idle workers just sleep.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

struct RowCall {
  Job* job;
  int row;
};

void RunRow(void* arg) {
  auto* call = static_cast<RowCall*>(arg);
  call->job->compute(call->job->context, call->row);
}

void WorkOn(Job& job) {
  // Each thread has its own FPU control state, so the starter's is loaded before any row is
  // computed.
  pc::LoadFpuEnvironment(job.env);
  while (!job.cancel.load(std::memory_order_relaxed)) {
    const int row = job.next.fetch_add(1, std::memory_order_relaxed);
    if (row >= job.rows) break;
    RowCall call{&job, row};
    const bool ok = pc::RunTrapGuarded(RunRow, &call);
    // Release pairs with WaitRow's acquire: whoever sees the state also sees what the row's
    // compute wrote. A trapped row gets a state too, or its waiter would sleep for ever.
    job.state[row].store(ok ? kDone : kTrapped, std::memory_order_release);
    job.state[row].notify_all();
  }
}

void WorkerLoop(Pool& pool) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    // A job stays posted after its rows run out; seen keeps a worker from entering the same
    // generation twice.
    pool.wake.wait(hold, [&] { return pool.stopping || (pool.job != nullptr && pool.generation != seen); });
    if (pool.stopping) return;
    seen = pool.generation;
    Job* job = pool.job;
    // Counted under the same hold of the lock that read pool.job, so Finish either sees this
    // worker or has already withdrawn the job.
    ++pool.active;
    hold.unlock();
    WorkOn(*job);
    hold.lock();
    if (--pool.active == 0) pool.idle.notify_all();
  }
}

// Asked once: the CPUs this process may use do not change under a run.
unsigned DefaultThreads() {
  static const unsigned n = pc::ProcessorsForWork();
  return n;
}

void StopWorkers(Pool& pool) {
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.stopping = true;
  }
  pool.wake.notify_all();
  for (auto& t : pool.workers) t.join();
  pool.workers.clear();
  // Lowered only after the joins: a worker that missed the flag would go back to waiting and never
  // end.
  pool.stopping = false;
}

void EnsureWorkers(Pool& pool) {
  const unsigned want = pool.wanted == 0 ? DefaultThreads() : pool.wanted;
  if (pool.workers.size() == want) return;
  StopWorkers(pool);
  for (unsigned i = 0; i < want; ++i) pool.workers.emplace_back(WorkerLoop, std::ref(pool));
}

}  // namespace

void Start(Job& job) {
  Pool& pool = ThePool();
  job.env = pc::CurrentFpuEnvironment();
  job.state = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(job.rows));
  for (int r = 0; r < job.rows; ++r) job.state[r].store(kPending, std::memory_order_relaxed);
  job.next.store(0, std::memory_order_relaxed);
  job.cancel.store(false, std::memory_order_relaxed);
  EnsureWorkers(pool);
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.job = &job;
    ++pool.generation;
  }
  pool.wake.notify_all();
}

// Call it before Finish: after a cancel, a row nobody claimed stays kPending and this would wait
// for ever.
RowState WaitRow(Job& job, int row) {
  auto& s = job.state[row];
  uint8_t v = s.load(std::memory_order_acquire);
  while (v == kPending) {
    s.wait(kPending, std::memory_order_acquire);
    v = s.load(std::memory_order_acquire);
  }
  return static_cast<RowState>(v);
}

void Finish(Job& job) {
  Pool& pool = ThePool();
  job.cancel.store(true, std::memory_order_relaxed);
  std::unique_lock<std::mutex> hold(pool.lock);
  if (pool.job == &job) pool.job = nullptr;
  pool.idle.wait(hold, [&] { return pool.active == 0; });
}

void SetThreads(unsigned threads) {
  Pool& pool = ThePool();
  pool.wanted = threads;
  EnsureWorkers(pool);
}

unsigned Threads() {
  const Pool& pool = ThePool();
  return pool.wanted == 0 ? DefaultThreads() : pool.wanted;
}

}  // namespace app::render_pool
