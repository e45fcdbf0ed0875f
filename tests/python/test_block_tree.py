"""Block-tree queries of Functions: rows, lookups by name and path, the text
dump and block state after a replay. The blocks are recorded through the
core's C interface (ctypes) inside a Functions recording: a plain block
"pricer" holding two Newton blocks, and a third Newton block beside it, each
solving x * x = p from the guess g."""
import ctypes

import pytest

import _vorx_ng as vx
from conftest import core_library, recording

LIB = core_library()


class NewtonConfig(ctypes.Structure):
    _fields_ = [("x_var", ctypes.c_uint64), ("f_var", ctypes.c_uint64),
                ("x0_var", ctypes.c_uint64), ("record_time_root", ctypes.c_double),
                ("tol", ctypes.c_double), ("max_iter", ctypes.c_int32)]


def newton_sqrt(p, guess):
    block = LIB.CVORXNG_Ctl_CBOpenNewton(b"newton")
    assert block > 0
    x = vx.idouble(2.0)
    arg = x.mark_as_input()
    f = x * x - p
    LIB.CVORXNG_Ctl_CBClose(block)
    cfg = NewtonConfig(arg.var_idx(), f.var_index(), guess.var_idx(), 2.0, 1e-13, 60)
    assert LIB.CVORXNG_Ctl_CBNewtonConfigure(ctypes.c_uint64(block), ctypes.byref(cfg)) == 1
    return x


def record_tree():
    """y = 3 * x1 + x2 + x3, the three x the roots of x * x = p."""
    k = vx.Functions()
    k.start_recording()
    try:
        p = vx.idouble(4.0)
        pa = p.mark_as_input()
        g = vx.idouble(1.0)
        ga = g.mark_as_input()
        pricer = LIB.CVORXNG_Ctl_CBOpen(b"pricer", None)
        x1 = newton_sqrt(p, ga)
        x2 = newton_sqrt(p, ga)
        LIB.CVORXNG_Ctl_CBClose(pricer)
        x3 = newton_sqrt(p, ga)
        res = (3 * x1 + x2 + x3).mark_as_output()
    finally:
        k.stop_recording()
    return k, pa, ga, res


@pytest.fixture(scope="module")
def tree():
    return record_tree()


PATHS = ["top", "top/pricer", "top/pricer/newton[0]", "top/pricer/newton[1]", "top/newton"]


def test_rows_in_pre_order(tree):
    k = tree[0]
    rows = k.blocks()
    assert [r["path"] for r in rows] == PATHS
    assert [r["id"] for r in rows] == list(range(5))
    assert [r["parent"] for r in rows] == [None, 0, 1, 1, 0]
    assert [r["depth"] for r in rows] == [0, 1, 2, 2, 1]
    assert [r["name"] for r in rows] == ["top", "pricer", "newton", "newton", "newton"]
    assert [r["is_sequential"] for r in rows] == [True, True, False, False, False]
    assert list(rows[0]) == ["id", "name", "path", "begin", "end", "is_sequential", "parent",
                             "depth", "supported_kinds", "kinds"]
    for r in rows:
        assert r["begin"] <= r["end"]
        names = ["scalar", "avx2", "avx512", "arm64", "scalar-f32", "avx2-f32", "avx512-f32",
                 "arm64-f32"]
        bits = [0, 2, 4, 6, 1, 3, 5, 7]
        assert r["kinds"] == [n for n, b in zip(names, bits) if r["supported_kinds"] >> b & 1]
    # Children nest inside their parents, siblings in record order.
    top, pricer, n0, n1, n2 = rows
    assert top["begin"] <= pricer["begin"] <= n0["begin"] < n0["end"] <= n1["begin"]
    assert n1["end"] <= pricer["end"] <= n2["begin"] < n2["end"] <= top["end"]


def test_lookups_by_name_and_path(tree):
    k = tree[0]
    assert k.find_block("newton") == 2
    assert k.find_blocks("newton") == [2, 3, 4]
    assert k.find_block("pricer") == 1
    assert k.find_blocks("newt") == [] and k.find_blocks("") == []
    with pytest.raises(KeyError, match="no block named 'Newton' .find_block matches EXACT"):
        k.find_block("Newton")
    for i, path in enumerate(PATHS):
        assert k.block_by_path(path) == i
    # An index of 0, or none, names the first of the same-named children.
    assert k.block_by_path("top/pricer/newton") == k.block_by_path("top/pricer/newton[0]") == 2
    assert k.block_by_path("top/newton[0]") == 4
    assert k.block_by_path("top/pricer/newton[1x]") == 3   # digits as far as they go
    for bad in ["", "top/", "/top", "top//pricer", "top[1]", "Top", "top/pricer/newton[5]",
                "top/newton[1]", "top/pricer/newton[99999999999999999999999]", "top/lm"]:
        with pytest.raises(KeyError, match="no block at path"):
            k.block_by_path(bad)
    for method in ("find_block", "find_blocks", "block_by_path"):
        with pytest.raises(TypeError, match="%s expects a str" % method):
            getattr(k, method)(2)


TREE_DUMP = """\
root 'top' [0..9) {top}
  (inline [0..1))
  block 'pricer' [1..6) {pricer}
    (inline [1..2))
    block 'newton' [2..3) {newton}
    (inline [3..4))
    block 'newton' [4..5) {newton}
    (inline [5..6))
  (inline [6..7))
  block 'newton' [7..8) {newton}
  (inline [8..9))
"""


def test_print_blocks(tree, capfd):
    k = tree[0]

    def kinds(row):
        names = [n for n in row["kinds"] if n != "scalar"]
        return "kinds{%s}" % ",".join(["scalar" if "scalar" in row["kinds"] else "none"] + names)

    rows = k.blocks()
    dump = TREE_DUMP.format(top=kinds(rows[0]), pricer=kinds(rows[1]), newton=kinds(rows[4]))
    k.print_blocks()
    assert capfd.readouterr().out == dump
    # A subtree prints with its root at the left margin and no gaps outside it.
    k.print_blocks(1)
    lines = dump.splitlines()[2:8]
    assert capfd.readouterr().out.splitlines() == [
        lines[0].replace("  block", "root")] + [line[2:] for line in lines[1:]]
    k.print_blocks(99)
    assert capfd.readouterr().out == "(no block tree)\n"
    vx.Functions().print_blocks()
    assert capfd.readouterr().out == "(no block tree)\n"


def test_block_state_after_replays(tree):
    k, pa, ga, res = tree
    ws = k.create_workspace("avx2")
    assert k.block_state(ws, 2) == {}                    # before any forward
    assert k.block_states(ws) == {p: {} for p in PATHS[2:]}
    ws.set_val(pa, [4.0, 9.0, 16.0, 2.25])
    ws.set_val(ga, 1.0)
    ws.forward()
    assert ws.val(res) == [10.0, 15.0, 20.0, 7.5]
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert ws.diff(pa) == pytest.approx([5 / 4, 5 / 6, 5 / 8, 5 / 3], rel=1e-12)
    state = k.block_state(ws, 4)
    assert sorted(state) == ["accuracy", "converged", "dy_dx_at_solution", "iterations",
                             "iters_per_lane", "solution"]
    assert state["solution"] == pytest.approx([2.0, 3.0, 4.0, 1.5], rel=1e-12)
    assert state["converged"] == [1.0] * 4
    assert all(isinstance(v, float) for v in state["iters_per_lane"])
    assert k.block_state(ws, 0) == {} and k.block_state(ws, 1) == {}   # sequential blocks
    states = k.block_states(ws)
    assert list(states) == PATHS[2:]
    assert states["top/newton"] == state


def test_block_state_guards(tree):
    k = tree[0]
    other = record_tree()[0]
    ws = k.create_workspace()
    with pytest.raises(TypeError, match="^block_state expects a Workspace$"):
        k.block_state(k, 0)
    with pytest.raises(TypeError, match="^block_states expects a Workspace$"):
        k.block_states(None)
    with pytest.raises(ValueError, match="block_state: the workspace belongs to a different"):
        other.block_state(ws, 0)
    with pytest.raises(ValueError, match="block_states: the workspace belongs to a different"):
        other.block_states(ws)
    with pytest.raises(ValueError, match="^block id 5 is not a live block of this kernel's tape"):
        k.block_state(ws, 5)
    with pytest.raises(ValueError, match="^block id 18446744073709551615 is not"):
        k.block_state(ws, -1)   # the id is read as an unsigned 64-bit word


def test_workspace_of_a_replaced_tape_is_refused():
    k, pa, ga, res = record_tree()
    ws = k.create_workspace()
    ws.forward()
    k.load_tape(k.save_tape())
    with pytest.raises(RuntimeError, match="tape was replaced"):
        k.block_state(ws, 2)
    with pytest.raises(RuntimeError, match="tape was replaced"):
        k.block_states(ws)


def test_loaded_tape_keeps_its_tree_and_solves(tree):
    k, pa, ga, res = tree
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    assert loaded.blocks() == k.blocks()
    ws = loaded.create_workspace()
    ws.set_val(pa, 9.0)
    ws.set_val(ga, 1.0)
    ws.forward()
    assert ws.val(res) == 15.0
    assert loaded.block_states(ws)["top/pricer/newton[1]"]["solution"] == [3.0]


def test_without_blocks_and_without_a_tape():
    k = vx.Functions()
    assert k.blocks() == [] and k.find_blocks("top") == []
    with pytest.raises(KeyError, match="no block named 'top': this Functions has no sealed tape"):
        k.find_block("top")
    with pytest.raises(KeyError, match="no block at path 'top': this Functions has no sealed"):
        k.block_by_path("top")
    with recording() as f:
        x = vx.idouble(1.0)
        x.mark_as_input()
        (x * 2).mark_as_output()
        assert f.blocks() == []
    rows = f.blocks()
    assert len(rows) == 1
    assert {key: rows[0][key] for key in ("id", "name", "path", "parent", "depth")} == {
        "id": 0, "name": "top", "path": "top", "parent": None, "depth": 0}
    assert f.find_block("top") == 0 and f.block_by_path("top") == 0
    assert f.block_states(f.create_workspace()) == {}
    # A workspace outlives its Functions' tape when that Functions records again.
    ws = f.create_workspace()
    f.start_recording()
    try:
        with pytest.raises(ValueError, match="block_state: this Functions has no sealed tape"):
            f.block_state(ws, 0)
    finally:
        f.stop_recording()
