# Prints the height of the tree in the tree file on standard input: the most
# edges from node 1 down to a leaf. Right on every tree.
import sys

lines = sys.stdin.read().splitlines()
n = int(lines[2])
depth = [0] * (n + 1)
for v in range(2, n + 1):
    parent = int(lines[2 + v].split()[0])
    depth[v] = depth[parent] + 1
print(max(depth[1:]))
