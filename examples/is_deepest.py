# A checker for treekit stress --checker: accepts the answer in the file $2 if
# it is a deepest node of the tree in the file $1 (n, then the parents of
# nodes 2..n). It exits with status 0 to accept, and with a message to reject.
import sys

n, *parent = map(int, open(sys.argv[1]).read().split())
answer = int(open(sys.argv[2]).read())
depth = [0] * (n + 1)
for v in range(2, n + 1):
    depth[v] = depth[parent[v - 2]] + 1
if depth[answer] != max(depth):
    sys.exit(f"node {answer} has depth {depth[answer]}, not {max(depth)}")
