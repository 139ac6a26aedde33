// The series of treekit stress over several runs at once: this thread reads
// the trees and hands them to workers, then takes their verdicts back in
// series order, so that the first failing tree and the largest that passed
// before it are the ones one run at a time would have found. At the first
// failure the runs still going are stopped with their process groups.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "stress.h"
#include "subprocess.h"

namespace treekit {

namespace {

struct Task {
  Failure tree;
  bool done = false;
};

// The workers and the queue of trees they take from.
class Workers {
 public:
  /// count workers; one run at a time goes on in this thread, with no hand-over.
  Workers(Judge* judge, int count) : judge_(judge) {
    for (int slot = 0; count > 1 && slot < count; ++slot) {
      threads_.emplace_back([this, slot] { Work(slot); });
    }
  }
  ~Workers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Add(Task* task) {
    if (threads_.empty()) {
      Decide(task, 0);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(task);
    }
    wanted_.notify_one();
  }

  /// Waits until task has its verdict.
  void Await(const Task& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&task] { return task.done; });
  }

  /// Drops the trees not yet started; the workers end once they finish what they run.
  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
  }

 private:
  void Work(int slot) {
    LeaveInterruptionsToOtherThreads();
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
      }
      Decide(task, slot);
      done_.notify_all();
    }
  }

  // Several runs at once hold their standard error back, to be shown in series order: their
  // texts would mix, and that of a tree after the first failing one would not be shown at all.
  void Decide(Task* task, int slot) {
    Verdict verdict = judge_->Run(slot, task->tree.input,
                                  "tree " + std::to_string(task->tree.number), !threads_.empty());
    const std::lock_guard<std::mutex> lock(mutex_);
    task->tree.verdict = std::move(verdict);
    task->done = true;
  }

  Judge* judge_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable done_;
  std::deque<Task*> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// The next tree of file as a task; false at the end of the file or at a fault.
std::unique_ptr<Task> NextTask(const Settings& settings, TreeFile* file, Read* read) {
  *read = file->Next();
  if (*read != Read::kTree) return nullptr;
  auto task = std::make_unique<Task>();
  Failure& tree = task->tree;
  tree.number = file->number();
  tree.count = file->count();
  tree.size = file->size();
  tree.previous_size = file->previous_size();
  tree.tree = ParentsOf(*file);
  if (settings.format == Format::kTree) {
    // Today's bytes: the tree file as extract writes it.
    AppendTreeFile(*file, file->size(), &tree.input);
  } else {
    tree.input = InputOf(tree.tree, tree.number, settings);
  }
  return task;
}

// Shows, in series order, what a run left beside its verdict: the standard
// error held back and the note of a process that escaped.
void ShowAside(const Verdict& verdict, Progress* progress) {
  const std::string& text = verdict.error_output;
  if (!text.empty()) progress->Pass(text.data(), text.size());
  if (verdict.escaped) {
    progress->Erase();
    SayEscaped(verdict);
  }
}

}  // namespace

SeriesResult RunSeries(const Settings& settings, Judge* judge, Progress* progress) {
  SeriesResult result;
  TreeFile file;
  if (!OpenTreeFile(settings.path, &file)) {
    result.status = kTrouble;
    return result;
  }
  std::deque<std::unique_ptr<Task>> running;
  Read read = Read::kTree;
  {
    Workers workers(judge, settings.jobs);
    for (;;) {
      while (read == Read::kTree && static_cast<int>(running.size()) < settings.jobs) {
        std::unique_ptr<Task> task = NextTask(settings, &file, &read);
        if (task == nullptr) break;
        workers.Add(task.get());
        running.push_back(std::move(task));
      }
      if (running.empty()) break;
      workers.Await(*running.front());
      const Failure& tree = running.front()->tree;
      ShowAside(tree.verdict, progress);
      if (tree.verdict.failed || !tree.verdict.trouble.empty()) {
        workers.Close();
        StopRuns();
        result.status = tree.verdict.failed ? kInvalid : kTrouble;
        result.failure = tree;
        break;
      }
      if (tree.number == 1) result.first_size = tree.size;
      if (result.slowest_tree == 0 || tree.verdict.elapsed_us > result.slowest_us) {
        result.slowest_us = tree.verdict.elapsed_us;
        result.slowest_tree = tree.number;
        result.slowest_size = tree.size;
      }
      progress->Tick(tree.number, tree.count, tree.size, tree.previous_size, tree.input.size());
      running.pop_front();
    }
  }
  ResumeRuns();
  progress->Erase();
  if (result.status != kSuccess) return result;
  if (read == Read::kFault) {
    Report(settings.path, file.fault());
    result.status = kTrouble;
    return result;
  }
  result.count = file.count();
  result.last_size = file.size();
  return result;
}

}  // namespace treekit
