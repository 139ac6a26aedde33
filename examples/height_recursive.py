# Prints the height of the tree in the tree file on standard input, by a
# recursive walk from node 1. The bug: a tree about 1000 deep goes past
# Python's recursion limit.
import sys

lines = sys.stdin.read().splitlines()
n = int(lines[2])
children = [[] for _ in range(n + 1)]
for v in range(2, n + 1):
    children[int(lines[2 + v].split()[0])].append(v)


def height(v):
    h = 0
    for c in children[v]:
        h = max(h, height(c) + 1)
    return h


print(height(1))
