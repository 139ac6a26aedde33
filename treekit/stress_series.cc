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

// One run: one tree, or with --trees-per-run the trees of pack, summed up in tree.
struct Task {
  Failure tree;
  std::vector<Failure> pack;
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
    // A tree that could not be drawn is not run: its trouble is its verdict.
    if (!task->tree.verdict.trouble.empty()) {
      task->done = true;
      return;
    }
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
    const std::string what =
        task->pack.empty() ? "tree " + std::to_string(task->tree.number) : TreesNamed(task->pack);
    Verdict verdict = judge_->Run(slot, task->tree.input, what, !threads_.empty());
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

// The next tree of file; false at the end of the file or at a fault. A tree that the
// format cannot be drawn for comes with the reason as its verdict's trouble.
bool NextTree(const Settings& settings, TreeFile* file, Read* read, Failure* tree) {
  *read = file->Next();
  if (*read != Read::kTree) return false;
  tree->number = file->number();
  tree->count = file->count();
  tree->size = file->size();
  tree->previous_size = file->previous_size();
  if (!DrawTreeInput(ParentsOf(*file), tree->number, settings, &tree->drawn,
                     &tree->verdict.trouble)) {
    return true;
  }
  if (settings.layout.tree_file) {
    // The tree file as extract writes it, each list in the file's own order.
    AppendTreeFile(*file, file->size(), &tree->input);
  } else {
    tree->input = BytesOf(tree->drawn, settings);
  }
  return true;
}

// The next run as a task: one tree, or up to settings.trees_per_run in one input; null after
// the last tree. A pack with a tree that could not be drawn has that tree's trouble.
std::unique_ptr<Task> NextTask(const Settings& settings, const TreeSource& next) {
  auto task = std::make_unique<Task>();
  if (settings.trees_per_run == 1) return next(&task->tree) ? std::move(task) : nullptr;
  Failure tree;
  while (static_cast<int>(task->pack.size()) < settings.trees_per_run && next(&tree)) {
    task->pack.push_back(std::move(tree));
    tree = Failure{};
    if (!task->pack.back().verdict.trouble.empty()) break;
  }
  if (task->pack.empty()) return nullptr;
  // The run stands for its last tree in the progress line, and for its first in a report.
  task->tree = task->pack.back();
  task->tree.number = task->pack.front().number;
  task->tree.input = PackedInput(task->pack, settings);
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

// Notes a run that passed: the first tree's size, and the slowest run.
void NoteRun(const Task& task, SeriesResult* result) {
  const Failure& tree = task.tree;
  const int first_size = task.pack.empty() ? tree.size : task.pack.front().size;
  if (tree.number == 1) result->first_size = first_size;
  if (result->slowest_tree == 0 || tree.verdict.elapsed_us > result->slowest_us) {
    result->slowest_us = tree.verdict.elapsed_us;
    result->slowest_tree = tree.number;
    result->slowest_size = tree.size;
    result->slowest_trees = task.pack.empty() ? 1 : static_cast<int>(task.pack.size());
    result->slowest_first_size = first_size;
    result->slowest_peak = tree.verdict.peak_memory;
  }
}

}  // namespace

SeriesResult RunTrees(const Settings& settings, Judge* judge, Progress* progress,
                      const TreeSource& next) {
  SeriesResult result;
  std::deque<std::unique_ptr<Task>> running;
  // The trees of a run of several that failed, taken apart once the other runs are over.
  std::vector<Failure> failed_pack;
  {
    Workers workers(judge, settings.jobs);
    bool more = true;
    for (;;) {
      while (more && static_cast<int>(running.size()) < settings.jobs) {
        std::unique_ptr<Task> task = NextTask(settings, next);
        more = task != nullptr;
        if (!more) break;
        workers.Add(task.get());
        running.push_back(std::move(task));
      }
      if (running.empty()) break;
      workers.Await(*running.front());
      const Task& task = *running.front();
      const Failure& tree = task.tree;
      ShowAside(tree.verdict, progress);
      if (tree.verdict.failed || !tree.verdict.trouble.empty()) {
        workers.Close();
        StopRuns();
        result.status = tree.verdict.failed ? kInvalid : kTrouble;
        result.failure = tree;
        if (tree.verdict.failed) failed_pack = task.pack;
        break;
      }
      NoteRun(task, &result);
      const Failure& last = task.pack.empty() ? tree : task.pack.back();
      progress->Tick(last.number, last.count, last.size, last.previous_size, tree.input.size());
      result.count = last.number;
      result.last_size = last.size;
      running.pop_front();
    }
  }
  ResumeRuns();
  progress->Erase();
  if (!failed_pack.empty()) {
    result.failure = FirstFailingOfPack(settings, judge, failed_pack, result.failure.verdict);
    result.status = result.failure.verdict.trouble.empty() ? kInvalid : kTrouble;
  }
  return result;
}

SeriesResult RunSeries(const Settings& settings, Judge* judge, Progress* progress) {
  TreeFile file;
  if (!OpenTreeFile(settings.path, &file)) {
    SeriesResult result;
    result.status = kTrouble;
    return result;
  }
  Read read = Read::kTree;
  SeriesResult result = RunTrees(settings, judge, progress, [&](Failure* tree) {
    return NextTree(settings, &file, &read, tree);
  });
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
