# As examples/path_sum.py, with a bug: the sum of node 1's own path is taken
# as 0, as if the path from node 1 to itself held no node.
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
answers = []
for _ in range(q):
    v = int(next(words))
    answers.append(0 if v == 1 else total[v])
print("\n".join(map(str, answers)))
