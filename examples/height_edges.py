# Prints the height of the tree read as n, then n - 1 edges "u v", with node 1
# as the root. The bug: it takes u for the parent of v and gives v its depth at
# once, which is right only when each edge comes parent first and after the
# edge of its parent, as in a tree file's order.
import sys

n, *ends = map(int, sys.stdin.read().split())
depth = [0] * (n + 1)
for i in range(0, len(ends), 2):
    depth[ends[i + 1]] = depth[ends[i]] + 1
print(max(depth))
