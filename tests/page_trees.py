"""The trees the page of treekit draw --html is checked and timed on."""
import os
import subprocess


def read_trees(path):
    """The child lists of every tree of a tree file, each indexed by node."""
    lines = open(path, "rb").read().decode().split("\r\n")
    trees, at = [], 1
    while at < len(lines) and lines[at].startswith("tree"):
        n = int(lines[at + 1])
        children = [[]]
        for v in range(1, n + 1):
            entries = [int(word) for word in lines[at + 1 + v].split()][:-1]
            children.append(entries[1:] if v > 1 else entries)
        trees.append(children)
        at += n + 5
    return trees


def one_tree_file(parents):
    """A tree file of one tree, parents[v] the parent of node v from 2 on."""
    n = len(parents) - 1
    lines = [""] * (n + 1)
    for v in range(2, n + 1):
        lines[v] = "%d " % parents[v] + lines[v]
        lines[parents[v]] += "%d " % v
    body = "".join(lines[v] + "0\r\n" for v in range(1, n + 1))
    return "1\r\ntree1\r\n%d\r\n%s*\r\n0\r\n\r\n" % (n, body)


def make_case(case, treegen, data, directory):
    path = os.path.join(directory, "trees.txt")
    if case == "random":
        status = subprocess.run([treegen, "--buffered", path, "32767", "32767", "1"],
                                env=dict(os.environ, TREEGEN_SEED="1"),
                                stdin=subprocess.DEVNULL).returncode
        assert status == 1, "treegen ended with status %d" % status
    elif case == "worked":
        with open(os.path.join(data, "seed1000_5_9_2.txt"), "rb") as source:
            open(path, "wb").write(source.read())
    else:
        parents = {"path": lambda n: list(range(-1, n)), "star": lambda n: [0] + [1] * n,
                   "one": lambda n: [0, 0]}[case]({"path": 32767, "star": 16001, "one": 1}[case])
        open(path, "wb").write(one_tree_file(parents).encode())
    return path
