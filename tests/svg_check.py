"""Checks a picture of treekit draw --svg against the tree it shows.

Usage: svg_check.py PICTURE TREE_FILE K FIRST_NEW LABELS [LAYOUT [FIT]]

PICTURE must parse as XML and show tree K of TREE_FILE: one circle per node,
titled with its number, all inside the picture and no two overlapping; one
edge per parent and child, which runs from the rim of the parent to the rim
of the child through the gap between their levels, where no circle reaches,
so that it passes behind no other node. LAYOUT tidy (the default): every
parent above its children, which stand on the level below it, left to right
in list order, the parent centred over them; an edge is a straight line.
LAYOUT radial: every node at a distance from the root that is its depth
times one gap, the children of a node clockwise in list order; an edge is a
path out from the parent, round the root on the circle halfway to the
child's level, and out to the child, or from the root a straight ray. Nodes
FIRST_NEW and on, and the edges to them, are marked new and no others are.
LABELS is 1 when every node's number must be written inside its circle and 0
when no number may be. FIT is W, WxH or 0 (none, the default): the size the
picture is scaled to, keeping its proportions. Prints the number of nodes,
or fails with the first fault found.
"""
import bisect
import math
import re
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
SLACK = 0.011  # lengths are written to two decimals
DIGIT = 0.64  # a digit's width, in ems, at the widest of the usual sans-serif fonts
HEIGHT = 0.73  # a digit's height, in ems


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


def near(a, b, slack=SLACK):
    return abs(a - b) <= slack


def check_size(root, fit):
    """The picture's size: the view box, scaled into the box of fit."""
    box = [float(word) for word in root.get("viewBox").split()]
    assert box[:2] == [0, 0], box
    width, height = box[2], box[3]
    shown_w, shown_h = float(root.get("width")), float(root.get("height"))
    scale = 1
    if fit != "0":
        parts = [int(word) for word in fit.split("x")]
        scales = [parts[0] / width] + ([parts[1] / height] if len(parts) > 1 else [])
        scale = min(scales)
        assert any(near(shown, whole) for shown, whole in zip((shown_w, shown_h), parts)), (
            "neither side fills the box %s: %s by %s" % (fit, shown_w, shown_h))
    assert near(shown_w, width * scale) and near(shown_h, height * scale), (
        "shown %s by %s, not %s times %s by %s" % (shown_w, shown_h, scale, width, height))
    return width, height, scale


def check_circles(root, n, first_new, width, height):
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
    return centre, radius


def clear_of_circles(low, high, levels, radius):
    """Whether no circle centred on one of the sorted levels (a height, or a
    distance from the root) reaches into the open interval (low, high)."""
    # The first level whose circles reach above low must begin at high or beyond.
    at = bisect.bisect_right(levels, low + SLACK - radius)
    return at == len(levels) or levels[at] - radius >= high - SLACK


def check_tidy(root, children, centre, radius, first_new):
    n = len(children) - 1
    lines = {}
    for line in root.iter(SVG + "line"):
        ends = tuple(float(line.get(name)) for name in ("x1", "y1", "x2", "y2"))
        lines[ends] = line.get("class")
    assert not list(root.iter(SVG + "path")), "a path in a tidy picture"
    levels = sorted({y for _, y in centre.values()})
    wanted = 0
    for v in range(1, n + 1):
        for c in children[v]:
            wanted += 1
            (px, py), (cx, cy) = centre[v], centre[c]
            ends = (px, py + radius, cx, cy - radius)
            assert ends in lines, "no line from the bottom of %d to the top of %d" % (v, c)
            assert (lines[ends] == "new") == (c >= first_new), "line to %d marked wrong" % c
            # Between the levels: no circle has a point there.
            assert clear_of_circles(py + radius, cy - radius, levels, radius), "line %d-%d" % (v, c)
    assert len(lines) == wanted, "%d lines for %d edges" % (len(lines), wanted)

    # Levels: each node's children on one level below it, left to right in
    # list order at least two radii apart, the parent over their middle.
    level_of = {1: 0}
    for v in range(1, n + 1):
        kids = children[v]
        for c in kids:
            level_of[c] = level_of[v] + 1
            assert centre[c][1] > centre[v][1], "node %d is not above its child %d" % (v, c)
        for left, right in zip(kids, kids[1:]):
            assert centre[right][0] - centre[left][0] >= 2 * radius, "%d and %d" % (left, right)
        if kids:
            middle = (centre[kids[0]][0] + centre[kids[-1]][0]) / 2
            assert abs(centre[v][0] - middle) <= SLACK, "node %d is not centred" % v
    heights = {}
    for v, level in level_of.items():
        assert heights.setdefault(level, centre[v][1]) == centre[v][1], "level %d" % level
    assert all(b - a > 2 * radius for a, b in zip(levels, levels[1:])), "levels overlap"
    rows = {}
    for v, (x, y) in centre.items():
        rows.setdefault(y, []).append(x)
    for row in rows.values():
        row.sort()
        for a, b in zip(row, row[1:]):
            assert b - a >= 2 * radius, "circles overlap at x %s and %s" % (a, b)


def same_angle(a, b, distance):
    """Whether angles a and b agree as far as points written to two decimals at distance tell."""
    return abs((a - b + math.pi) % (2 * math.pi) - math.pi) <= 0.015 / distance + 1e-9


def polar(point, middle):
    dx, dy = point[0] - middle[0], point[1] - middle[1]
    return math.hypot(dx, dy), math.atan2(dy, dx)


def check_radial(root, children, centre, radius, first_new):
    n = len(children) - 1
    middle = centre[1]
    depth = {1: 0}
    for v in range(1, n + 1):
        for c in children[v]:
            depth[c] = depth[v] + 1
    # The gap from the deepest node, where the rounding of its place counts least.
    deepest = max(depth, key=depth.get)
    gap = polar(centre[deepest], middle)[0] / depth[deepest] if n > 1 else None
    for v in range(2, n + 1):
        distance = polar(centre[v], middle)[0]
        assert near(distance, depth[v] * gap, 0.02), "node %d is not at its depth" % v
    assert gap is None or gap > 2 * radius, "levels overlap"
    # The circles of a level stand one gap times its depth from the root.
    rings = sorted(d * gap for d in set(depth.values())) if gap else []
    assert not list(root.iter(SVG + "line")), "a line in a radial picture"
    edges = list(root.iter(SVG + "path"))
    by_end = {}
    for path in edges:
        words = path.get("d").replace("M", "").replace("L", "").replace("A", "").split()
        numbers = [float(word) for word in words]
        # Keyed by whole pixels, to be looked up with its neighbours.
        by_end.setdefault((round(numbers[-2]), round(numbers[-1])), []).append(
            ((numbers[-2], numbers[-1]), path.get("class"), numbers))
    wanted = 0
    for v in range(1, n + 1):
        for c in children[v]:
            wanted += 1
            inner = depth[v] * gap
            rim, angle = polar(centre[c], middle)
            end = (middle[0] + (rim - radius) * math.cos(angle),
                   middle[1] + (rim - radius) * math.sin(angle))
            found = [(kind, numbers) for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                     for at, kind, numbers in by_end.get((round(end[0]) + dx, round(end[1]) + dy), [])
                     if near(at[0], end[0], 0.02) and near(at[1], end[1], 0.02)]
            assert len(found) == 1, "no edge ends at the rim of %d" % c
            kind, numbers = found[0]
            assert (kind == "new") == (c >= first_new), "edge to %d marked wrong" % c
            points = [(numbers[0], numbers[1]), (numbers[2], numbers[3])]
            if v == 1:
                assert len(numbers) == 4, "the root's edge to %d is not a ray" % c
                for point in points:
                    distance, turn = polar(point, middle)
                    assert same_angle(turn, angle, distance), "the ray to %d" % c
            else:
                assert len(numbers) == 13, "the edge to %d is not out, round and out" % c
                r, large, sweep = numbers[4], numbers[7], numbers[8]
                arc_to = (numbers[9], numbers[10])
                points += [arc_to, (numbers[11], numbers[12])]
                away = polar(centre[v], middle)[1]
                for point, turn in ((points[0], away), (points[1], away), (arc_to, angle)):
                    assert same_angle(polar(point, middle)[1], turn, polar(point, middle)[0]), (
                        "edge %d-%d" % (v, c))
                assert near(r, inner + gap / 2, 0.02), "the arc of %d-%d" % (v, c)
                # Of the two circles of radius r through its ends, the flags pick
                # the one about the root when the arc, drawn clockwise (sweep 1)
                # or not, travels round the root as far as the flag large says.
                start, stop = polar(points[1], middle)[1], polar(arc_to, middle)[1]
                travel = ((stop - start) if sweep else (start - stop)) % (2 * math.pi)
                if math.dist(points[1], arc_to) > 0.05:
                    assert (travel > math.pi) == (large == 1), "the arc of %d-%d" % (v, c)
                    assert travel < math.pi, "the arc of %d-%d goes the long way" % (v, c)
            low, high = inner + radius, inner + gap - radius
            for point in points:
                assert low - 0.02 <= polar(point, middle)[0] <= high + 0.02, "edge %d-%d" % (v, c)
            assert clear_of_circles(low, high, rings, radius), "edge %d-%d" % (v, c)
    assert len(edges) == wanted, "%d paths for %d edges" % (len(edges), wanted)

    # Each node's children clockwise in list order; circles on a level apart.
    for v in range(1, n + 1):
        turns = [polar(centre[c], middle)[1] % (2 * math.pi) for c in children[v]]
        start = (-math.pi / 2) % (2 * math.pi)
        turns = [(t - start) % (2 * math.pi) for t in turns]
        assert turns == sorted(turns), "the children of %d are not clockwise" % v
    by_level = {}
    for v, xy in centre.items():
        by_level.setdefault(depth[v], []).append(xy)
    for ring in by_level.values():
        by_angle = sorted(ring, key=lambda xy: polar(xy, middle)[1])
        for a, b in zip(by_angle, by_angle[1:] + by_angle[:1]):
            if a != b:
                assert math.dist(a, b) >= 2 * radius - 0.05, "circles overlap at %s, %s" % (a, b)


def check_labels(root, centre, radius, labels):
    texts = list(root.iter(SVG + "text"))
    if labels != "1":
        assert not texts, "numbers written in a picture too large to read them"
        return
    style = "".join(element.text for element in root.iter(SVG + "style"))
    sizes = {"": float(re.search(r"text\{[^}]*font-size:([0-9.]+)px", style).group(1))}
    for name, size in re.findall(r"text\.(\w+)\{font-size:([0-9.]+)px\}", style):
        sizes[name] = float(size)
    written = {}
    for text in texts:
        v = int(text.text)
        size = sizes[text.get("class", "")]
        x, y = float(text.get("x")), float(text.get("y"))
        # The digits' box, the baseline at its foot, each corner inside the circle.
        half = len(text.text) * DIGIT * size / 2
        cx, cy = centre[v]
        for corner in ((x - half, y), (x + half, y), (x - half, y - HEIGHT * size),
                       (x + half, y - HEIGHT * size)):
            assert math.dist(corner, (cx, cy)) <= radius, "number %d spills over its circle" % v
        assert size >= 4, "number %d in a font of %s px" % (v, size)
        written[v] = True
    assert sorted(written) == sorted(centre), "the numbers are not the nodes"


def main():
    picture, tree_file, k, first_new, labels = sys.argv[1:6]
    layout = sys.argv[6] if len(sys.argv) > 6 else "tidy"
    fit = sys.argv[7] if len(sys.argv) > 7 else "0"
    children = read_tree(tree_file, int(k))
    n = len(children) - 1
    first_new = int(first_new)
    root = ElementTree.parse(picture).getroot()
    assert root.tag == SVG + "svg", root.tag
    width, height, _ = check_size(root, fit)
    centre, radius = check_circles(root, n, first_new, width, height)
    if layout == "radial":
        check_radial(root, children, centre, radius, first_new)
    else:
        check_tidy(root, children, centre, radius, first_new)
    check_labels(root, centre, radius, labels)
    print(n)


main()
