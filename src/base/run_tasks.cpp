#include "base/run_tasks.h"

#include "base/fine_timer.h"

#include <atomic>
#include <thread>

struct RunTasks::Task {
  std::stop_source stop;
  std::atomic<bool> ended = false;
  std::jthread thread;  // last: joined before the flag goes
};

RunTasks::RunTasks() = default;

RunTasks::~RunTasks() {
  std::vector<std::unique_ptr<Task>> ending;
  {
    std::lock_guard lock(mu_);
    for (auto& task : tasks_) task->stop.request_stop();
    ending.swap(tasks_);
  }
  ending.clear();  // joins
}

void RunTasks::start(std::unique_lock<std::mutex> engineLock, Work work) {
  std::vector<std::unique_ptr<Task>> ended;
  {
    std::lock_guard lock(mu_);
    auto task = std::make_unique<Task>();
    current_.request_stop();
    current_ = task->stop;
    for (auto& old : tasks_) {
      if (old->ended) ended.push_back(std::move(old));
    }
    std::erase(tasks_, nullptr);
    Task& started = *task;
    tasks_.push_back(std::move(task));
    started.thread = std::jthread([&started, work = std::move(work)] {
      {
        const FineTimer fine;  // while the run probes
        work(started.stop);
      }
      started.ended = true;
    });
  }
  engineLock.unlock();
  ended.clear();  // joins threads that have already finished their work
}

void RunTasks::stop() {
  std::lock_guard lock(mu_);
  current_.request_stop();
}
