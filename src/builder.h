// The tree builder slot by slot, for a caller that compares as it builds:
// CreateFirst and CreateNext are these steps in this order, so a caller that
// makes the same calls draws the same random values and builds the same tree.
#ifndef TREEGEN_BUILDER_H_
#define TREEGEN_BUILDER_H_

namespace treegen {

/// Allocates both node tables for MaxSize slots, zero-filled; count must be 1.
void AllocateTree();
/// The first draw of CreateFirst alone, builds nothing: the number of children BuildRoot gives.
int DrawRootChildren();
/// The first draw of CreateFirst: gives the root its children.
void BuildRoot();
/// Slot i, 1 <= i < size, of CreateFirst: its orphan parent if it is empty, then its children.
void BuildFirstSlot(int i);
/// Slot i, size <= i < size + Step, of CreateNext: likewise, the parent from the tree of size
/// nodes.
void BuildNextSlot(int i);
/// Releases the lists of the count nodes created and empties their slots,
/// keeping both tables for the next build; count becomes 1.
void ClearTree();

}  // namespace treegen

#endif  // TREEGEN_BUILDER_H_
