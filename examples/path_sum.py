# Reads a tree with a value on each node and queries, laid out as
# examples/path_sum.fmt describes: n, the values of nodes 1..n, n - 1 edges
# "u v", q, then q nodes, one a line. Prints, for each query, the sum of the
# values on the path from node 1 to that node, node 1 and the node included.
import sys
from collections import deque

words = iter(sys.stdin.read().split())
n = int(next(words))
value = [0] + [int(next(words)) for _ in range(n)]
neighbours = [[] for _ in range(n + 1)]
for _ in range(n - 1):
    u, v = int(next(words)), int(next(words))
    neighbours[u].append(v)
    neighbours[v].append(u)
total = [None] * (n + 1)
total[1] = value[1]
queue = deque([1])
while queue:
    u = queue.popleft()
    for v in neighbours[u]:
        if total[v] is None:
            total[v] = total[u] + value[v]
            queue.append(v)
q = int(next(words))
print("\n".join(str(total[int(next(words))]) for _ in range(q)))
