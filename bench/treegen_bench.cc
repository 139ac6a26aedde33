// Building and formatting alone, without the file: nodes built per second by
// CreateFirst and by a series of CreateNext steps, and node lines formatted
// per second. Each size comes at 8k, 16k and 32k nodes, so that a cost that
// grows faster than the tree shows as a falling rate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "memory.h"
#include "tr_info.h"
#include "writer.h"

namespace treegen {
namespace {

constexpr std::uint16_t kSeed = 1000;

// Builds the first tree of a run with MINSIZE first and MAXSIZE last.
void BuildFirst(int first, int last) {
  srand(kSeed);
  MinSize = static_cast<Node>(first);
  MaxSize = static_cast<Node>(last);
  size = MinSize;
  count = 1;
  CreateFirst();
}

// Grows the first tree step by step to the last size, as the series loop does.
void GrowSeries(int step) {
  Step = static_cast<Node>(step);
  while (size + Step <= MaxSize) {
    CreateNext();
    size = static_cast<Node>(size + Step);
  }
}

void Report(benchmark::State& state, std::int64_t nodes) {
  state.SetItemsProcessed(state.iterations() * nodes);
}

void BM_CreateFirst(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BuildFirst(n, n);
    benchmark::DoNotOptimize(p);
    state.PauseTiming();
    ReleaseTree();
    state.ResumeTiming();
  }
  Report(state, n);
}

// The series 1..n by Step 1: every step attaches one node to a random one by
// enlarging that node's list by one entry.
void BM_CreateNextStep1(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BuildFirst(1, n);
    GrowSeries(1);
    benchmark::DoNotOptimize(p);
    state.PauseTiming();
    ReleaseTree();
    state.ResumeTiming();
  }
  Report(state, n - 1);
}

// One step from 1 to n nodes: few long lists, each enlarged once.
void BM_CreateNextOneStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BuildFirst(1, n);
    GrowSeries(n - 1);
    benchmark::DoNotOptimize(p);
    state.PauseTiming();
    ReleaseTree();
    state.ResumeTiming();
  }
  Report(state, n - 1);
}

// The worst case of one-entry enlargements, which a series hardly comes near
// since it draws each parent among all nodes: a single list grown to n entries
// one entry at a time, each growth followed by the new node's own small list,
// as AttachOrphan allocates them.
void BM_OneListGrowsByOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<void*> small(n);
  for (auto _ : state) {
    Node* list = nullptr;
    for (int k = 1; k <= n; ++k) {
      list = static_cast<Node*>(Reallocate(list, sizeof(Node) * k));
      list[k - 1] = static_cast<Node>(k);
      small[k - 1] = Reallocate(nullptr, sizeof(Node));
    }
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    Release(list);
    for (void* block : small) Release(block);
    state.ResumeTiming();
  }
  Report(state, n);
}

// Formats every node line of a tree into a buffer that would hold the longest.
void BM_FormatNodeLines(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BuildFirst(n, n);
  std::vector<char> out(6 * n + 1);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < size; ++i) {
      char* end = FormatNodeLine(i, out.data());
      benchmark::DoNotOptimize(end);
      bytes += end - out.data() + 2;
    }
    benchmark::ClobberMemory();
  }
  ReleaseTree();
  Report(state, n);
  state.SetBytesProcessed(bytes);
}

// The whole writer of one block, a write per line, to /dev/null.
void BM_OutTreeToNull(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BuildFirst(n, n);
  lib = open("/dev/null", O_WRONLY);
  const std::uint64_t before = BytesWritten();
  for (auto _ : state) {
    TreeCount = 0;
    OutTree();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(BytesWritten() - before));
  close(static_cast<int>(lib));
  lib = kNoFile;
  ReleaseTree();
  Report(state, n + 5);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(8192)->Arg(16384)->Arg(32767)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CreateFirst)->Apply(Sizes);
BENCHMARK(BM_CreateNextStep1)->Apply(Sizes);
BENCHMARK(BM_CreateNextOneStep)->Apply(Sizes);
BENCHMARK(BM_OneListGrowsByOne)->Apply(Sizes);
BENCHMARK(BM_FormatNodeLines)->Apply(Sizes);
BENCHMARK(BM_OutTreeToNull)->Apply(Sizes);

}  // namespace
}  // namespace treegen

BENCHMARK_MAIN();
