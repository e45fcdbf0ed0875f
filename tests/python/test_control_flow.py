"""Recorded control flow: iif, lower_bound, get, masked_assign, the branch
managers and passive(). Recorded branches are replayed on lanes that take
different sides, on every double workspace kind."""
import threading

import pytest

import _vorx_ng as vx
from conftest import active, active_ibool, active_iint, entries_of, lane_work, recording

KINDS = ["scalar", "avx2", "avx512"]
LANE_INPUTS = [0.5, 2.0, -1.5, 1.25, -3.0, 0.75, 3.5, -0.25]


def workspace(f, kind):
    try:
        return f.create_workspace(kind)
    except (ValueError, RuntimeError):
        pytest.skip(f"no {kind} workspace on this host")


def lanes(v):
    return list(v) if isinstance(v, (list, tuple)) else [v]


def replay(f, arg, res, kind, xs, seed=True):
    """Values and input adjoints of res for the inputs xs, lane by lane."""
    ws = workspace(f, kind)
    n = len(lanes(ws.val(arg)))
    values, grads = [], []
    for start in range(0, len(xs), n):
        chunk = (xs[start:start + n] + xs[:n])[:n]
        ws.set_val(arg, chunk if n > 1 else chunk[0])
        ws.forward()
        values += lanes(ws.val(res))[:len(xs) - start]
        if seed:
            ws.set_diff(res, 1.0)
            ws.reverse()
            grads += lanes(ws.diff(arg))[:len(xs) - start]
    return values, grads


def central(fn, x, h=1e-6):
    return (fn(x + h) - fn(x - h)) / (2 * h)


def assert_replays_like(model, plain, kind, xs, rel=0.0):
    """model recorded once at x = 0.5, replayed on xs: the values of plain
    (within rel) and its central differences."""
    with recording() as f:
        x = vx.idouble(0.5)
        arg = x.mark_as_input()
        res = model(x).mark_as_output()
    values, grads = replay(f, arg, res, kind, xs)
    assert values == pytest.approx([plain(v) for v in xs], rel=rel, abs=0.0)
    assert grads == pytest.approx([central(plain, v) for v in xs], rel=1e-7)


# ---------------------------------------------------------------- iif

def test_iif_result_kinds():
    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")

    r = vx.iif(True, 1.0, 2.0)
    assert type(r) is float and r == 1.0
    assert vx.iif(False, 1, 2) == 2.0 and type(vx.iif(False, 1, 2)) is float
    assert type(vx.iif(True, vx.iint(1), 2)) is int
    assert vx.iif(0, True, False) is False
    with pytest.raises(TypeError, match="^iif condition must be ibool or bool$"):
        vx.iif(Bad(), 1.0, 2.0)
    with pytest.raises(TypeError, match="^iif branches must be numeric scalars$"):
        vx.iif(True, "a", "b")
    with recording():
        x = active(2.0)
        c = x > 1.0
        cases = [
            (vx.iif(c, 1, 2), vx.idouble, 1.0),           # a LIVE select of constants
            (vx.iif(True, 1, 2), float, 1.0),
            (vx.iif(True, x, 2.0), vx.idouble, 2.0),     # passive: the chosen arm
            (vx.iif(False, x, 2.5), float, 2.5),
            (vx.iif(c, vx.iint(1), 2), vx.iint, 1),
            (vx.iif(True, vx.iint(7), 2), int, 7),
            (vx.iif(c, vx.iint(1), 2.5), vx.idouble, 1.0),  # passive iint: numeric form
            (vx.iif(c, active_ibool(False), True), vx.ibool, False),
            (vx.iif(c, active_ibool(False), 2.0), vx.ibool, False),
            (vx.iif(~c, active_ibool(False), 2.0), vx.ibool, True),  # 2.0 reads as True
            (vx.iif(True, False, True), bool, False),
        ]
        for got, kind, want in cases:
            assert type(got) is kind, (got, kind)
            assert (got.val() if hasattr(got, "val") else got) == want
        i = active_iint(3)
        for cond in (c, True):
            with pytest.raises(TypeError, match="vorx-ng #955"):
                vx.iif(cond, i, 2.5)
        with pytest.raises(TypeError, match="vorx-ng #955"):
            vx.iif(c, 2.5, i)
        # constant arms fold: the blend is c's own slot
        assert repr(vx.iif(c, True, False)) == repr(c)


def test_iif_entries():
    base = entries_of(lambda x: (x > 1.0, active_ibool(True), active_ibool(False)))
    blend = entries_of(lambda x: vx.iif(x > 1.0, active_ibool(True), active_ibool(False)))
    assert blend - base == 4  # and, not, and, or
    for trace in (False, True):
        base = entries_of(lambda x: (x > 1.0, x * 2.0), trace=trace)
        # one select, kept as its two halves
        assert entries_of(lambda x: vx.iif(x > 1.0, x * 2.0, 3.0), trace=trace) - base == 2


def test_docstrings_open_with_the_signatures():
    docs = [(vx.iif, "iif(cond, a, b) -> idouble."),
            (vx.lower_bound, "lower_bound(knots, x) -> iint."),
            (vx.get, "get(array, index) -> idouble."),
            (vx.masked_assign, "masked_assign(target, value) -> idouble."),
            (vx.FunctionBranchManager, "FunctionBranchManager -- the machinery behind"),
            (vx.FunctionBranchManager.should_return_now, "should_return_now() -> bool."),
            (vx.IfBranchManager, "IfBranchManager -- recorded if/elif/else over active "
                                 "conditions."),
            (vx.IfBranchManager.if_, "if_(cond) -> bool."),
            (vx.IfBranchManager.elif_, "elif_(cond) -> bool. Open a further recorded arm."),
            (vx.IfBranchManager.else_, "else_() -> bool. Open the fallback arm."),
            (vx.passive, "passive() -- a CONTEXT MANAGER that suspends recording.")]
    for obj, start in docs:
        assert obj.__doc__.startswith(start), obj
    assert "branching_function" in vx.FunctionBranchManager.__doc__
    for t in (vx.FunctionBranchManager, vx.IfBranchManager, vx.passive):
        with pytest.raises(TypeError):
            type("Sub", (t,), {})


@pytest.mark.parametrize("kind", KINDS)
def test_iif_replays_each_lane_on_its_own_side(kind):
    def model(x):
        return vx.iif(x > 1.0, x * x, 3.0 * x) + vx.iif(x < 0.0, vx.iint(-1) * 1, 1) * x

    def plain(v):
        return (v * v if v > 1.0 else 3.0 * v) + (-1 if v < 0.0 else 1) * v

    assert_replays_like(model, plain, kind, LANE_INPUTS)


def test_iif_integer_and_bool_blends_replay_per_lane():
    with recording() as f:
        i = vx.iint(5)
        arg = i.mark_as_input()
        sel = vx.iif(i > 3, i * 2, 100).mark_as_output()
        flag = vx.iif(i < 0, vx.ibool(True) & (i > -10), i == 4).mark_as_output()
    ws = f.create_workspace("scalar")
    for v in (5, 3, -4, -20, 4):
        ws.set_val(arg, v)
        ws.forward()
        assert ws.val(sel) == (v * 2 if v > 3 else 100)
        assert bool(ws.val(flag)) == ((v > -10) if v < 0 else v == 4)


def test_an_index_selected_by_iif_needs_an_iint_arm():
    # Two plain int arms are numbers: the select is an idouble, no index.
    with recording() as f:
        x = vx.idouble(0.5)
        arg = x.mark_as_input()
        table = [10.0, 20.0, 30.0]
        with pytest.raises(TypeError, match="^get: index must be iint or int$"):
            vx.get(table, vx.iif(x > 1.0, 2, 0))
        res = vx.get(table, vx.iif(x > 1.0, vx.iint(2), 0)).mark_as_output()
    ws = f.create_workspace("scalar")
    for v, want in ((0.5, 10.0), (1.5, 30.0)):
        ws.set_val(arg, v)
        ws.forward()
        assert ws.val(res) == want


# --------------------------------------------------- lower_bound and get

def test_lookup_values():
    knots = [0.0, 1.0, 2.0, 3.0]
    cases = [(knots, 1.7, 2), (knots, 3, 3), (knots, -1, 0), (knots, 10.0, 4), ([], 5.0, 0),
             (knots, float("nan"), 0), ((0, 1, 2), True, 1)]
    for k, x, want in cases:
        got = vx.lower_bound(k, x)
        assert type(got) is int and got == want, (k, x)
    assert vx.lower_bound(knots, [0.5, 2.5]) == [1, 3] and vx.lower_bound(knots, ()) == []
    with pytest.raises(TypeError, match="^lower_bound: x must be numeric$"):
        vx.lower_bound(knots, "a")
    with pytest.raises(TypeError, match="^lower_bound: x must be numeric or a sequence$"):
        vx.lower_bound(knots, object())
    with pytest.raises(TypeError, match="^array elements must be numeric$"):
        vx.lower_bound([0.0, "x"], 1.0)
    arr = [1.0, 2.0, 3.0]
    assert (vx.get(arr, 5), vx.get(arr, -1), vx.get(arr, 1), vx.get([], 0)) == (3.0, 1.0, 2.0, 0.0)
    assert type(vx.get(arr, vx.iint(1))) is float
    for bad in (1.5, 2 ** 70, "1"):
        with pytest.raises(TypeError, match="^get: index must be iint or int$"):
            vx.get(arr, bad)
    np = pytest.importorskip("numpy")
    assert vx.lower_bound(np.array([[0.0, 1.0], [2.0, 3.0]]), 2.5) == 3
    assert vx.get(np.array([4, 5, 6]), 2) == 6.0


def test_lookup_entries():
    knots = [0.0, 1.0, 2.0, 3.0, 4.0]
    base = entries_of(lambda x: None)
    # constant knots, LIVE x: one lookup
    assert entries_of(lambda x: vx.lower_bound(knots, x)) - base == 1
    # active knots: per knot a comparison, an integer blend (two entries) and a sum
    def counting(xs):
        def body(x):
            knots, y = [x + 1.0, x, x + 2.0], x * 1.0
            return vx.lower_bound(knots, [y] * xs) if xs else None
        return entries_of(body)
    assert counting(1) - counting(0) == 3 * 4
    assert counting(2) - counting(0) == 2 * 3 * 4
    with recording():
        x = active(2.0)
        got = vx.lower_bound([0.0, x, 3.0], 2.5)
        assert type(got) is vx.iint and got.val() == 2
        # a passive index shares the element's binding
        assert type(vx.get([1.0, x], 1)) is vx.idouble and type(vx.get([1.0, x], 0)) is float


@pytest.mark.parametrize("kind", KINDS)
def test_lookups_replay_per_lane(kind):
    knots = [-2.0, -1.0, 0.0, 1.0, 2.0, 3.0]
    table = [10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0]

    def plain(v):
        k = sum(1 for t in knots if t < v)
        return table[k] * v

    xs = [0.5, 2.5, -1.5, 1.25, -3.0, 0.75, 3.5, -0.25]  # no knot: the lookup steps there
    assert_replays_like(lambda x: vx.get(table, vx.lower_bound(knots, x)) * x, plain, kind, xs)


def test_active_knots_replay_with_the_lane_values():
    with recording() as f:
        k = vx.idouble(1.0)
        arg = k.mark_as_input()
        idx = vx.lower_bound([0.0, k, 5.0], 2.0).mark_as_output()
    ws = f.create_workspace("avx2")
    ws.set_val(arg, [1.0, 3.0, -1.0, 2.0])
    ws.forward()
    assert ws.val(idx) == [2, 1, 2, 1]


# ------------------------------------------- diff parameters behind lookups

NODES = [0.1, 0.2, 0.3]
SMILE_XS = [0.5, 1.5, 2.5, 1.5, 0.75, 2.0, 3.0, 1.0, 0.25, 2.25]


def smile_kernel(marking, read):
    """r = get(nodes, lower_bound([1, 2], x)) * x carried through the lanes'
    work of lane_work (so that the compiled reverse pays), the nodes diff parameters
    (mark_as_diff on each idouble, or on an ArrayNG of them) that nothing
    else reads; `read` "nodes" looks them up, "temps" looks up node * 1.0."""
    with recording() as f:
        x = vx.idouble(1.5)
        ax = x.mark_as_input_no_diff()
        if marking == "idouble":
            nodes = [vx.idouble(v) for v in NODES]
            args = [v.mark_as_diff() for v in nodes]
        else:
            array = vx.ArrayNG(NODES)
            args = array.mark_as_diff()
            nodes = array.tolist()
        if read == "temps":
            nodes = [v * 1.0 for v in nodes]
        r = vx.get(nodes, vx.lower_bound([1.0, 2.0], x)) * x
        assert r.val() == 0.2 * 1.5
        res = lane_work(r, x).mark_as_output()
    return f, ax, args, res


def smile_at(v):
    """The value and the nodes' gradient of smile_kernel's output at x = v,
    with the rounding of every step the tape replays."""
    k = sum(1 for t in (1.0, 2.0) if t < v)
    seed = 1.0
    for _ in range(500):
        seed *= 0.999
    return lane_work(NODES[k] * v, v), [seed * v if i == k else 0.0 for i in range(3)]


SMILE_ROADS = [(None, "scalar"), (None, "avx2"), ("jit", "avx2"), ("jit-scalar", "scalar")]


@pytest.mark.parametrize("marking", ["idouble", "array"])
@pytest.mark.parametrize("read", ["nodes", "temps"])
@pytest.mark.parametrize("backend,kind", SMILE_ROADS)
def test_diff_parameters_read_only_through_lookups(marking, read, backend, kind):
    f, ax, args, res = smile_kernel(marking, read)
    if backend:
        f.compile(backend)
    ws = workspace(f, kind)
    n = len(lanes(ws.val(ax)))
    xs = SMILE_XS[:n]
    ws.set_val(ax, xs if n > 1 else xs[0])
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    if backend:
        assert f.last_forward_used_compiled() and f.last_reverse_used_compiled()
    assert lanes(ws.val(res)) == [smile_at(v)[0] for v in xs]
    assert [lanes(ws.diff(a)) for a in args] == [[smile_at(v)[1][i] for v in xs] for i in range(3)]
    if read == "nodes":  # a leaf read only by frozen arithmetic keeps no value of its own
        assert [ws.val(a) for a in args] == [[v] * n if n > 1 else v for v in NODES]
    for threads in (1, 3):
        vals, ders = vx.evaluate_core(f, {res: args}, {ax: SMILE_XS}, threads, kind)
        assert list(vals[res]) == [smile_at(v)[0] for v in SMILE_XS]
        for i, a in enumerate(args):
            assert list(ders[res][a]) == [smile_at(v)[1][i] for v in SMILE_XS]


def test_lookups_over_diff_knots_replay_per_lane():
    with recording() as f:
        x = vx.idouble(1.5)
        ax = x.mark_as_input_no_diff()
        knots = [vx.idouble(1.0), vx.idouble(2.0)]
        ak = [k.mark_as_diff() for k in knots]
        table = [vx.idouble(v) for v in (10.0, 20.0, 30.0)]
        at = [t.mark_as_input() for t in table]
        res = (vx.get(table, vx.lower_bound(knots, x)) * x).mark_as_output()
    ws = f.create_workspace("avx2")
    ws.set_val(ax, [0.5, 1.5, 2.5, 1.5])
    for a, v in zip(at, (10.0, 20.0, 30.0)):
        ws.set_val(a, v)
    ws.forward()
    assert ws.val(res) == [5.0, 30.0, 75.0, 30.0]
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert [ws.diff(a) for a in at] == [[0.5, 0, 0, 0], [0, 1.5, 0, 1.5], [0, 0, 2.5, 0]]
    assert [ws.diff(a) for a in ak] == [[0.0] * 4] * 2  # a lower bound has no derivative


def test_a_diff_parameter_nothing_reads_leaves_the_replay_whole():
    with recording() as f:
        x = vx.idouble(1.5)
        ax = x.mark_as_input()
        unread = vx.idouble(0.25)
        au = unread.mark_as_diff()
        res = (x * 2.0).mark_as_output()
    ws = f.create_workspace("scalar")
    ws.set_val(ax, 3.0)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert (ws.val(res), ws.diff(ax), ws.diff(au)) == (6.0, 2.0, 0.0)
    assert ws.val(au) == 0.25  # kept from its mark on
    vals, ders = vx.evaluate_core(f, {res: [ax, au]}, {ax: [1.0, 3.0]}, 3, "scalar")
    assert list(vals[res]) == [2.0, 6.0] and list(ders[res][au]) == [0.0, 0.0]


def test_handles_beyond_their_bank_name_the_bank_size():
    with recording() as small:
        x = vx.idouble(1.0)
        ax = x.mark_as_input()
        g = vx.idouble(2.0)
        g.mark_as_diff()
        res = (x * g).mark_as_output()
    with recording():
        gs = [vx.idouble(float(i)) for i in range(3)]
        args = [v.mark_as_diff() for v in gs]
    ws = small.create_workspace("scalar")
    text = r"names slot 3 of bank D, which holds 1 slot\(s\) on this tape -- not a handle"
    for method in ("diff", "val"):
        with pytest.raises(ValueError, match=f"^{method}: .* {text}"):
            getattr(ws, method)(args[2])
    with pytest.raises(ValueError, match=f"^evaluate: .* {text}"):
        vx.evaluate_core(small, {res: [args[2]]}, {ax: 1.0})


# ---------------------------------------------------- masked assignment

def test_masked_assign_outside_a_branch():
    r = vx.masked_assign(1.0, 2.5)
    assert type(r) is vx.idouble and r.val() == 2.5
    with pytest.raises(TypeError, match="^masked_assign expects idouble/float operands$"):
        vx.masked_assign(1.0, "x")
    with recording():
        x, y = active(1.0), active(4.0)
        r = vx.masked_assign(x, y)
        assert type(r) is vx.idouble and repr(r) == repr(y)


def branchy(x):
    """if x > 1: y = x*x  elif x < -1: y = -3x (early return)  else: y = sin x;
    then y + 1 for the scenarios that did not return."""
    fbm = vx.FunctionBranchManager()
    y = x * 0.0
    ibm = vx.IfBranchManager(fbm)
    if ibm.if_(x > 1.0):
        y = vx.masked_assign(y, x * x)
    if ibm.elif_(x < -1.0):
        y = vx.masked_assign(y, -3.0 * x)
        if fbm.should_return_now():
            return y
    if ibm.else_():
        y = vx.masked_assign(y, x.sin())
    del ibm
    return vx.masked_assign(y, y + 1.0)


def branchy_plain(v):
    if v > 1.0:
        return v * v + 1.0
    if v < -1.0:
        return -3.0 * v
    return vx.idouble(v).sin() + 1.0


def test_branch_managers_outside_a_recording_are_plain_control_flow():
    for v in (2.0, -2.0, 0.5):
        assert branchy(vx.idouble(v)).val() == branchy_plain(v)
    fbm = vx.FunctionBranchManager()
    ibm = vx.IfBranchManager(fbm)
    assert fbm.should_return_now() is True
    assert (ibm.if_(False), ibm.elif_(True), ibm.elif_(True), ibm.else_()) == (False, True,
                                                                              False, False)
    with pytest.raises(TypeError, match="^IfBranchManager expects a FunctionBranchManager$"):
        vx.IfBranchManager(object())

    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")
    with pytest.raises(TypeError, match="^condition must be ibool or bool$"):
        ibm.if_(Bad())


def test_live_conditions_open_every_arm():
    with recording():
        x = active(2.0)
        fbm = vx.FunctionBranchManager()
        ibm = vx.IfBranchManager(fbm)
        assert (ibm.if_(x > 1.0), ibm.elif_(x < 0.0), ibm.else_()) == (True, True, True)
        # a passive condition inside the same chain answers by its value
        ibm2 = vx.IfBranchManager(fbm)
        assert (ibm2.if_(False), ibm2.elif_(True), ibm2.else_()) == (False, True, False)
        r = vx.masked_assign(x, x * 3.0)  # under the else arm's mask: a select
        assert type(r) is vx.idouble and r.val() == 2.0  # the arm was not taken at record time
        del ibm2, ibm
        assert fbm.should_return_now() is True  # no LIVE condition left


@pytest.mark.parametrize("kind", KINDS)
def test_recorded_branches_replay_each_lane_on_its_own_side(kind):
    # recorded at 0.5: the else arm is the record-time side
    assert_replays_like(branchy, branchy_plain, kind, LANE_INPUTS, rel=1e-15)


def nested(x, y):
    """Nested chains and a nested function scope."""
    fbm = vx.FunctionBranchManager()
    r = x * 1.0
    outer = vx.IfBranchManager(fbm)
    if outer.if_(x > 0.0):
        inner = vx.IfBranchManager(fbm)
        if inner.if_(y > 0.0):
            r = vx.masked_assign(r, x * y)
        if inner.else_():
            r = vx.masked_assign(r, x - y)
        del inner
        r = vx.masked_assign(r, r * 2.0)
    if outer.else_():
        g = vx.FunctionBranchManager()
        t = y * 1.0
        gi = vx.IfBranchManager(g)
        if gi.if_(y > 1.0):
            t = vx.masked_assign(t, y * y)
            if g.should_return_now():
                pass
        del gi
        t = vx.masked_assign(t, t + 10.0)   # only where y <= 1
        del g
        r = vx.masked_assign(r, t)
    del outer
    del fbm
    return r


def nested_plain(x, y):
    if x > 0.0:
        return 2.0 * (x * y if y > 0.0 else x - y)
    return y * y if y > 1.0 else y + 10.0


@pytest.mark.parametrize("kind", ["scalar", "avx512"])
def test_nested_scopes_replay_per_lane(kind):
    with recording() as f:
        x, y = vx.idouble(1.0), vx.idouble(1.0)
        ax, ay = x.mark_as_input(), y.mark_as_input()
        res = nested(x, y).mark_as_output()
    ws = workspace(f, kind)
    pairs = [(1.0, 2.0), (1.0, -2.0), (-1.0, 2.0), (-1.0, 0.5), (0.5, 0.5), (-2.0, 3.0),
             (2.0, -1.0), (-0.5, -4.0)]
    n = len(lanes(ws.val(ax)))
    for start in range(0, len(pairs), n):
        chunk = pairs[start:start + n]
        xs, ys = [p[0] for p in chunk], [p[1] for p in chunk]
        ws.set_val(ax, xs if n > 1 else xs[0])
        ws.set_val(ay, ys if n > 1 else ys[0])
        ws.forward()
        assert lanes(ws.val(res)) == [nested_plain(a, b) for a, b in chunk]
        ws.set_diff(res, 1.0)
        ws.reverse()
        want_dy = [central(lambda v: nested_plain(a, v), b) for a, b in chunk]
        assert lanes(ws.diff(ay)) == pytest.approx(want_dy, rel=1e-7)


def doubled_where_above_one(interlude):
    """y = 2y under the arm y > 1, with interlude(y) run inside the arm;
    the replayed values for y = 1, 4, 6, -1."""
    with recording() as f:
        y = vx.idouble(3.0)
        arg = y.mark_as_input()
        fbm = vx.FunctionBranchManager()
        ibm = vx.IfBranchManager(fbm)
        assert ibm.if_(y > 1.0) is True
        interlude(y)
        out = vx.masked_assign(y, y * 2.0).mark_as_output()
        del ibm, fbm
    ws = f.create_workspace("avx2")
    ws.set_val(arg, [1.0, 4.0, 6.0, -1.0])
    ws.forward()
    return ws.val(out)


def test_a_manager_acts_only_on_its_own_recording():
    # managers of an earlier recording, used or released during a later one
    old = {}
    with recording():
        x = active(2.0)
        old["fbm"] = vx.FunctionBranchManager()
        old["ibm"] = vx.IfBranchManager(old["fbm"])
        assert old["ibm"].if_(x > 1.0) is True

    def later(stale):
        with recording() as f:
            y = vx.idouble(3.0)
            arg = y.mark_as_input()
            high, mid = y > 5.0, y > 1.0
            if stale:
                # plain control flow: no mask of this recording changes
                assert old["ibm"].elif_(high) is False
                assert old["ibm"].else_() is False and old["fbm"].should_return_now() is True
                assert vx.IfBranchManager(old["fbm"]).if_(mid) is True
            out = vx.masked_assign(y, y * 2.0).mark_as_output()
        ws = f.create_workspace("avx2")
        ws.set_val(arg, [1.0, 4.0, 6.0, -1.0])
        ws.forward()
        return vx._tape_stats(f), ws.val(out)

    assert later(True) == later(False)
    assert later(False)[1] == [2.0, 8.0, 12.0, -2.0]
    # released in the middle of another scope: changes nothing
    assert doubled_where_above_one(lambda y: old.clear()) == [1.0, 8.0, 12.0, -1.0]


def test_a_manager_acts_only_on_its_own_thread():
    held = {}

    def other():
        # this thread records too; the main thread's managers are not its own
        with recording() as g:
            z = vx.idouble(1.0)
            za = z.mark_as_input()
            assert held["ibm"].elif_(z > 0.0) is False
            assert held["fbm"].should_return_now() is True
            out = vx.masked_assign(z, z + 1.0).mark_as_output()
            held.clear()  # the main thread's managers released here
        ws = g.create_workspace("avx2")
        ws.set_val(za, [1.0, -4.0, 6.0, 0.0])
        ws.forward()
        held["other"] = ws.val(out)

    def interlude(y):
        fbm = vx.FunctionBranchManager()
        held["fbm"], held["ibm"] = fbm, vx.IfBranchManager(fbm)
        held["ibm"].if_(y > 2.0)
        t = threading.Thread(target=other)
        t.start()
        t.join()

    assert doubled_where_above_one(interlude) == [1.0, 8.0, 12.0, -1.0]
    assert held["other"] == [2.0, -3.0, 7.0, 1.0]


# ------------------------------------------------------------- passive

def test_passive_pauses_the_recording():
    with vx.passive() as p:
        assert p is None and not vx.is_recording()
    assert not vx.is_recording()  # entered outside a recording: resumes nothing

    def body(x):
        with vx.passive():
            assert not vx.is_recording()
            y = x * x + 1.0
            assert type(y) is float  # computed, not recorded
        assert vx.is_recording()
        return y

    assert entries_of(body) == entries_of(lambda x: None)
    with recording():
        p = vx.passive()
        for _ in range(2):  # can be entered again after it exits
            with p:
                assert not vx.is_recording()
            assert vx.is_recording()
        with pytest.raises(KeyError):
            with p:
                raise KeyError("propagates")
        assert vx.is_recording()
