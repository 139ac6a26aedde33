// The tree builder and its random choice. The order of the random calls fixes
// the whole file for a seed, so the order never changes: the root's number of
// children first, then for each further slot its orphan parent (only when the
// slot is still empty) and its number of children.
#include "memory.h"
#include "platform.h"
#include "tr_info.h"

namespace treegen {

namespace {

std::uint32_t state = 0;

// Makes node i + 1 in slot i with its parent, in slot parent, at the head of its list.
void NewNode(int i, int parent) {
  p[i] = static_cast<Node*>(Reallocate(nullptr, sizeof(Node)));
  p[i][0] = static_cast<Node>(parent + 1);
  descC[i] = 1;
}

// Attaches the missing node of slot i as the last neighbour of slot par.
void AttachOrphan(int i, int par) {
  const int entries = descC[par] + 1;
  p[par] = static_cast<Node*>(Reallocate(p[par], sizeof(Node) * entries));
  p[par][entries - 1] = static_cast<Node>(i + 1);
  descC[par] = static_cast<Node>(entries);
  NewNode(i, par);
  ++count;
}

// Gives slot i random(bound) new children, numbered right after the newest
// node. The list is enlarged once; a node that draws none keeps its list.
void GiveChildren(int i, int bound) {
  const int desc = random(bound);
  if (desc == 0) return;
  const int first = descC[i];
  p[i] = static_cast<Node*>(Reallocate(p[i], sizeof(Node) * (first + desc)));
  descC[i] = static_cast<Node>(first + desc);
  for (int j = 0; j < desc; ++j) {
    ++count;
    p[i][first + j] = count;
    NewNode(count - 1, i);
  }
}

// The root may have up to half the first tree's nodes as children.
int RootBound() { return size / 2; }

}  // namespace

void srand(std::uint16_t seed) { state = seed; }

int rand() {
  state = state * 22695477U + 1U;
  return static_cast<int>((state >> 16) & 0x7FFFU);
}

int random(int n) { return rand() * n / 32768; }

void randomize() { srand(static_cast<std::uint16_t>(CalendarSeconds() & 0xFFFF)); }

namespace {

// Both node tables for MaxSize slots, zero-filled.
void AllocateTree() {
  p = static_cast<Node**>(AllocateZeroed(MaxSize, sizeof(Node*)));
  descC = static_cast<Node*>(AllocateZeroed(MaxSize, sizeof(Node)));
}

// Slot i, 1 <= i < size, of the first tree: its orphan parent if it is empty, then its children.
void BuildFirstSlot(int i) {
  if (p[i] == nullptr) AttachOrphan(i, random(i));
  GiveChildren(i, (size - count) / 2);
}

// Slot i, size <= i < size + Step, of the next tree: likewise, the parent from the tree of
// size nodes.
void BuildNextSlot(int i) {
  if (p[i] == nullptr) AttachOrphan(i, random(size));
  GiveChildren(i, (size + Step - count) / 2);
}

}  // namespace

void CreateFirst() {
  AllocateTree();
  GiveChildren(0, RootBound());
  for (int i = 1; i < size; ++i) BuildFirstSlot(i);
}

void CreateNext() {
  for (int i = size; i < size + Step; ++i) BuildNextSlot(i);
}

void ReleaseTree() {
  if (p != nullptr) {
    for (int i = 0; i < count; ++i) Release(p[i]);
  }
  Release(descC);
  Release(p);
  descC = nullptr;
  p = nullptr;
}

}  // namespace treegen
