# Prints a deepest node of the tree read as n, then the parents of nodes 2..n:
# of the deepest nodes, the one with the smallest number.
import sys

n, *parent = map(int, sys.stdin.read().split())
depth = [0] * (n + 1)
for v in range(2, n + 1):
    depth[v] = depth[parent[v - 2]] + 1
print(max(range(1, n + 1), key=lambda v: (depth[v], -v)))
