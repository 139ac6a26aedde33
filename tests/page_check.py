"""Checks the page of treekit draw --html in headless Chromium, as a user meets it.

Usage: page_check.py TREEGEN TREEKIT DATA CASE [--save PNG]

CASE is one of random (treegen's 32767-node tree of seed 1), path (32767
nodes), star (16001 nodes), worked (the series DATA/seed1000_5_9_2.txt) or
one (a lone node). The page is written into a temporary directory, opened
from file:// and checked: no console error and no request but the page; the
nodes drawn and folded are the tree's, and the fans of over 100 leaves
start folded; the fitted tree reaches every tenth of the window's width (a
path, of its height); hovering tells a node's facts and names it in the
tooltip; a click folds and unfolds; the wheel zooms about the
pointer and a drag pans; the search box centres and marks a node; the radial
layout keeps every node inside the window; the slider steps through the
series with exactly each tree's new nodes marked. With --save the fitted page
goes to PNG, as docs/draw.png is made. Exits 77 (skipped) without chromium.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
from page_trees import make_case, read_trees  # noqa: E402

WIDTH, HEIGHT = 1000, 700
FAN = 100


def folded_fans(children):
    """{node: leaves} for each node whose leaf children are more than FAN."""
    fans = {}
    for v in range(1, len(children)):
        leaves = sum(1 for c in children[v] if not children[c])
        if leaves > FAN:
            fans[v] = leaves
    return fans


def is_tree_pixel(pixel):
    return min(pixel) < 235


class Page:
    def __init__(self, browser, html):
        self.b = browser
        self.html = html
        self.open()

    def open(self):
        self.b.open(self.html)
        box = self.b.js("(() => { const r = document.getElementById('view')"
                        ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
        self.left, self.top, self.width, self.height = box

    def state(self):
        return self.b.js("treekitView.state()")

    def place(self, v):
        return self.b.js("treekitView.placeOf(%d)" % v)

    def screen(self, x, y):
        return self.left + x, self.top + y

    def click(self, x, y):
        self.b.click(*self.screen(x, y))

    def pixels(self):
        """The canvas's pixels, rows of (r, g, b), the pointer away so that no facts cover it."""
        self.b.mouse("mouseMoved", 1, 1)
        self.b.frames()
        png = self.b.screenshot((self.left, self.top, self.width, self.height))
        return chromium.png_pixels(png)[2]

    def info(self):
        return self.b.js("document.getElementById('info').textContent")


def check_tenths(rows, width, height, across, down):
    """Tree pixels in every tenth of the width (across) and of the height (down)."""
    for axis, wanted, size in (("width", across, width), ("height", down, height)):
        if not wanted:
            continue
        hit = [False] * 10
        for y, row in enumerate(rows):
            for x, pixel in enumerate(row):
                if is_tree_pixel(pixel):
                    hit[min(9, (x if axis == "width" else y) * 10 // size)] = True
        assert all(hit), "no tree in tenths %s of the %s" % (
            [i for i, h in enumerate(hit) if not h], axis)


def check_counts(page, children):
    n = len(children) - 1
    fans = folded_fans(children)
    state = page.state()
    assert state["nodes"] == n, state
    assert state["drawn"] == state["shown"], "fitted, yet not every node is drawn: %s" % state
    assert state["shown"] + state["folded"] == n, state
    assert sorted(state["marks"]) == sorted([-v, k] for v, k in fans.items()), state["marks"]
    return state


def check_fold(page, children):
    """A click on the root folds everything under it, a second unfolds it all again."""
    n = len(children) - 1
    before, picture = page.state(), page.pixels()
    x, y = page.place(1)
    kids = len(children[1])
    facts = "node 1 \u00b7 depth 0 \u00b7 the root \u00b7 %d %s \u00b7 subtree of %d %s" % (
        kids, "child" if kids == 1 else "children", n, "node" if n == 1 else "nodes")
    # Hovering tells the facts and names the node in the canvas's title, the tooltip.
    page.b.mouse("mouseMoved", *page.screen(x, y))
    page.b.frames()
    assert page.info() == facts, (page.info(), facts)
    assert page.b.js("document.getElementById('view').title") == "1"
    page.click(x, y)
    assert page.info().startswith(facts), (page.info(), facts)
    folded = page.state()
    if n == 1:
        assert folded["drawn"] == 1 and folded["folded"] == 0, folded
        return
    assert folded["drawn"] == 1 and folded["folded"] == n - 1, folded
    assert folded["marks"] == [[1, n - 1]], folded["marks"]
    assert page.pixels() != picture, "folding the root changed nothing drawn"
    page.click(*page.place(1))
    again = page.state()
    assert (again["drawn"], again["folded"]) == (before["drawn"], before["folded"]), again
    assert page.pixels() == picture, "unfolding the root did not draw the tree as before"


def check_fans(page, children):
    """A fan's mark unfolds at a click, and a click on one of its leaves folds it again."""
    fans = folded_fans(children)
    if not fans:
        return
    v = min(fans)
    before = page.state()
    mark = [p for p in page.b.js("treekitView.places()") if p[0] == -v][0]
    page.click(mark[1], mark[2])
    opened = page.state()
    assert opened["folded"] == before["folded"] - fans[v], opened
    assert opened["shown"] == before["shown"] + fans[v], opened
    # The mark stays where it was: a leaf of the fan within the window.
    inside = lambda xy: 0 <= xy[0] < page.width and 0 <= xy[1] < page.height
    leaf = [c for c in children[v] if not children[c] and inside(page.place(c))][0]
    page.click(*page.place(leaf))
    assert page.state()["folded"] == before["folded"], page.state()


def check_zoom_and_pan(page):
    x, y = page.place(1)
    page.b.wheel(*page.screen(x, y), -400)
    state = page.state()
    assert state["zoom"] > 1.5, state
    zx, zy = page.place(1)
    assert abs(zx - x) <= 0.5 and abs(zy - y) <= 0.5, "the root moved from %s to %s" % (
        (x, y), (zx, zy))
    page.b.drag(*page.screen(x, y), 60, -40)
    px, py = page.place(1)
    assert abs(px - x - 60) <= 0.5 and abs(py - y + 40) <= 0.5, (x, y, px, py)
    assert page.state()["folded"] == state["folded"], "a drag folded a node"
    page.b.key("f", "KeyF", 70, "f")
    page.b.frames()
    assert page.state()["zoom"] == 1


def check_search(page, v):
    box = page.b.js("(() => { const r = document.getElementById('search')"
                    ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    page.b.click(*box)
    page.b.type_text(str(v))
    page.b.key("Enter", "Enter", 13, "\r")
    page.b.frames()
    state = page.state()
    assert state["marked"] == v, state
    x, y = page.place(v)
    cx, cy = state["width"] / 2, state["height"] / 2
    assert abs(x - cx) <= 1 and abs(y - cy) <= 1, "node %d at %s, not %s" % (v, (x, y), (cx, cy))
    rows = page.pixels()
    reach = int(page.b.js("treekitView.radius()")) + 8
    red = [rows[int(cy) + dy][int(cx) + dx] for dy in range(-reach, reach + 1)
           for dx in range(-reach, reach + 1)]
    assert any(r > 180 and g < 80 and b < 80 for r, g, b in red), "no mark around node %d" % v
    assert ("node %d \u00b7" % v) in page.info(), page.info()


def check_radial(page):
    page.b.js("(() => { const s = document.getElementById('layout'); s.value = 'radial';"
              " s.dispatchEvent(new Event('change')); })()")
    page.b.frames()
    state = page.state()
    assert state["radial"], state
    r = page.b.js("treekitView.radius()")
    for item, x, y in page.b.js("treekitView.places()"):
        assert r <= x <= state["width"] - r and r <= y <= state["height"] - r, (
            "item %d at %s outside the window" % (item, (x, y)))
    assert state["drawn"] == state["shown"], state
    assert state["shown"] + state["folded"] == state["nodes"], state


def check_series(page, trees):
    """From the last tree down to the first by the slider's keys: each tree's nodes, its new ones marked."""
    sizes = [0] + [len(t) - 1 for t in trees]
    page.b.js("document.getElementById('step').focus()")
    for k in range(len(trees), 0, -1):
        state = page.state()
        assert state["tree"] == k and state["nodes"] == sizes[k], state
        assert state["firstNew"] == sizes[k - 1] + 1, state
        assert state["drawnNew"] == sizes[k] - sizes[k - 1], state
        rows = page.pixels()
        r = page.b.js("treekitView.radius()")
        for v in range(1, sizes[k] + 1):
            x, y = page.place(v)
            pixel = rows[int(y + 0.7 * r)][int(x)]
            orange = pixel[0] > 200 and 120 < pixel[1] < 200 and pixel[2] < 90
            white = min(pixel) > 240
            assert orange if v > sizes[k - 1] else white, "tree %d node %d drawn %s" % (k, v, pixel)
            # The number in its circle: dark pixels about its centre.
            dark = [rows[int(y) + dy][int(x) + dx] for dy in range(-3, 4) for dx in range(-4, 5)]
            assert any(max(p) < 100 for p in dark), "no number in node %d" % v
        if k > 1:
            page.b.key("ArrowLeft", "ArrowLeft", 37)
            page.b.frames()


def main():
    args = sys.argv[1:]
    save = None
    if "--save" in args:
        save = args[args.index("--save") + 1]
        args = args[:args.index("--save")]
    treegen, treekit, data, case = args
    if not chromium.find_chromium():
        print("chromium is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as directory:
        tree_file = make_case(case, treegen, data, directory)
        trees = read_trees(tree_file)
        children = trees[-1]
        n = len(children) - 1
        html = os.path.join(directory, "tree.html")
        with open(html, "wb") as out:
            subprocess.run([treekit, "draw", tree_file, "--html"], stdout=out, check=True,
                           stdin=subprocess.DEVNULL)
        with chromium.Chromium(WIDTH, HEIGHT) as browser:
            page = Page(browser, html)
            if save:
                open(save, "wb").write(browser.screenshot())
            check_counts(page, children)
            rows = page.pixels()
            if n > 1:
                # A path is one column of nodes: it fills the height instead.
                check_tenths(rows, len(rows[0]), len(rows), case != "path", case == "path")
            else:
                assert is_tree_pixel(rows[len(rows) // 2][len(rows[0]) // 2]), "no node in the middle"
            check_fold(page, children)
            check_fans(page, children)
            check_zoom_and_pan(page)
            check_search(page, n)
            check_radial(page)
            page.open()
            if len(trees) > 1:
                check_series(page, trees)
            else:
                assert page.state()["drawnNew"] == 0, "a lone tree with nodes marked new"
            assert not browser.console_errors, browser.console_errors
            url = "file://" + os.path.abspath(html)
            assert set(browser.requests) == {url}, browser.requests
    print("%s: %d nodes checked" % (case, n))


main()
