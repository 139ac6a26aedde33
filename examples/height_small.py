# Prints the height of the tree in the tree file on standard input.
# The bug: its table has room for 36 nodes only.
import sys

lines = sys.stdin.read().splitlines()
n = int(lines[2])
depth = [0] * 37
for v in range(2, n + 1):
    parent = int(lines[2 + v].split()[0])
    depth[v] = depth[parent] + 1
print(max(depth))
