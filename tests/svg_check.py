"""Checks a picture of treekit draw --svg against the tree it shows.

Usage: svg_check.py PICTURE TREE_FILE K FIRST_NEW LABELS

PICTURE must parse as XML and show tree K of TREE_FILE: one circle per node,
titled with its number; one line per edge, from the parent's centre to the
child's; every parent above its children, which stand on the level below it,
left to right in list order, the parent centred over them; no two circles
overlapping and all inside the picture. Nodes FIRST_NEW and on, and the lines
to them, are marked new and no others are. LABELS is 1 when every node's
number must be written in its circle and 0 when no number may be. Prints the
number of nodes, or fails with the first fault found.
"""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
SLACK = 0.011  # lengths are written to two decimals


def read_tree(path, k):
    """The child lists of tree k of a tree file, indexed by node."""
    lines = open(path, "rb").read().decode().split("\r\n")
    at = 1
    for number in range(1, k + 1):
        assert lines[at] == "tree%d" % number, lines[at]
        n = int(lines[at + 1])
        if number == k:
            children = [[]]
            for v in range(1, n + 1):
                entries = [int(word) for word in lines[at + 1 + v].split()][:-1]
                children.append(entries[1:] if v > 1 else entries)
            return children
        at += n + 5
    raise AssertionError("no tree %d" % k)


def main():
    picture, tree_file, k, first_new, labels = sys.argv[1:]
    children = read_tree(tree_file, int(k))
    n = len(children) - 1
    first_new = int(first_new)
    root = ElementTree.parse(picture).getroot()
    assert root.tag == SVG + "svg", root.tag
    width, height = float(root.get("width")), float(root.get("height"))
    assert root.get("viewBox").split() == ["0", "0", root.get("width"), root.get("height")]

    centre, radius = {}, None
    for circle in root.iter(SVG + "circle"):
        titles = circle.findall(SVG + "title")
        assert len(titles) == 1, "a circle without one title"
        v = int(titles[0].text)
        assert 1 <= v <= n and v not in centre, "circle %d" % v
        x, y, r = (float(circle.get(name)) for name in ("cx", "cy", "r"))
        radius = r if radius is None else radius
        assert r == radius, "circle %d has another radius" % v
        assert r <= x <= width - r and r <= y <= height - r, "circle %d outside" % v
        assert (circle.get("class") == "new") == (v >= first_new), "circle %d marked wrong" % v
        centre[v] = (x, y)
    assert len(centre) == n, "%d circles for %d nodes" % (len(centre), n)

    edges = {}
    for line in root.iter(SVG + "line"):
        ends = tuple(float(line.get(name)) for name in ("x1", "y1", "x2", "y2"))
        edges[ends] = edges.get(ends, 0) + 1
    wanted = {}
    for v in range(1, n + 1):
        for c in children[v]:
            ends = centre[v] + centre[c]
            wanted[ends] = wanted.get(ends, 0) + 1
            assert centre[c][1] > centre[v][1], "node %d is not above its child %d" % (v, c)
    assert edges == wanted, "the lines are not the edges"
    node_at = {xy: v for v, xy in centre.items()}
    for line in root.iter(SVG + "line"):
        child = node_at[(float(line.get("x2")), float(line.get("y2")))]
        assert (line.get("class") == "new") == (child >= first_new), "line to %d marked wrong" % child

    # Levels: each node's children on one level below it, left to right in
    # list order at least two radii apart, the parent over their middle.
    level_of = {1: 0}
    for v in range(1, n + 1):
        kids = children[v]
        for c in kids:
            level_of[c] = level_of[v] + 1
        for left, right in zip(kids, kids[1:]):
            assert centre[right][0] - centre[left][0] >= 2 * radius, "%d and %d" % (left, right)
        if kids:
            middle = (centre[kids[0]][0] + centre[kids[-1]][0]) / 2
            assert abs(centre[v][0] - middle) <= SLACK, "node %d is not centred" % v
    heights = {}
    for v, level in level_of.items():
        assert heights.setdefault(level, centre[v][1]) == centre[v][1], "level %d" % level
    ys = sorted(heights.values())
    assert all(b - a > 2 * radius for a, b in zip(ys, ys[1:])), "levels overlap"
    rows = {}
    for v, (x, y) in centre.items():
        rows.setdefault(y, []).append(x)
    for row in rows.values():
        row.sort()
        for a, b in zip(row, row[1:]):
            assert b - a >= 2 * radius, "circles overlap at x %s and %s" % (a, b)

    texts = list(root.iter(SVG + "text"))
    if labels == "1":
        written = {}
        for text in texts:
            written[int(text.text)] = (float(text.get("x")), float(text.get("y")))
        assert sorted(written) == list(range(1, n + 1)), "the numbers are not the nodes"
        for v, (x, y) in written.items():
            assert x == centre[v][0] and abs(y - centre[v][1]) < radius, "number %d" % v
    else:
        assert not texts, "numbers written in a picture too large to read them"
    print(n)


main()
