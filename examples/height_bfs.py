# Prints the height of the tree read as n, then n - 1 edges "u v", with node 1
# as the root, by a breadth-first walk: right whatever the order of the edges
# and of their ends.
import sys

n, *ends = map(int, sys.stdin.read().split())
neighbours = [[] for _ in range(n + 1)]
for i in range(0, len(ends), 2):
    neighbours[ends[i]].append(ends[i + 1])
    neighbours[ends[i + 1]].append(ends[i])
depth = [-1] * (n + 1)
depth[1] = 0
queue = [1]
for v in queue:
    for w in neighbours[v]:
        if depth[w] < 0:
            depth[w] = depth[v] + 1
            queue.append(w)
print(max(depth))
