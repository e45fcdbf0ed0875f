"""Error checks registered from Python: VORXErrorCheck, the message items of
register_error_with_args and register_error_array_with_args, contexts, and
the per-lane report after a replay."""
import pytest

import _vorx_ng as vx
from conftest import recording


class Bad:
    def __bool__(self):
        raise RuntimeError("no truth")


def checked(register, kind="avx2", xs=(1.0, 2.0, 2.7, 5.0)):
    """Records register(x) beside y = 2x with x an input, replays xs and
    returns (check count, errors(all_checks=True) by lane)."""
    with recording() as f:
        x = vx.idouble(1.0)
        arg = x.mark_as_input()
        register(x)
        (x * 2.0).mark_as_output()
    ws = f.create_workspace(kind)
    ws.set_val(arg, list(xs))
    ws.forward()
    n = len(xs)
    return f.get_error_checks_num(), [ws.errors(all_checks=True, lane=l) for l in range(n)]


def test_outside_a_recording_nothing_is_registered():
    check = vx.VORXErrorCheck(True, "f.py", 3)
    assert vx.register_error_with_args(check, "text") is None
    assert vx.register_error_array_with_args([True], [1], "f.py", 3, "x") is None
    assert vx._context_begin("ctx") == 0 and vx._context_end(0) is None


def test_argument_errors():
    with pytest.raises(TypeError, match="^condition must be ibool or bool$"):
        vx.VORXErrorCheck(Bad(), "f.py", 1)
    with pytest.raises(TypeError):
        vx.VORXErrorCheck(True, 3, 1)
    with pytest.raises(TypeError, match=r"^register_error_with_args\(check, \*args\)$"):
        vx.register_error_with_args()
    with pytest.raises(TypeError, match="^expected an VORXErrorCheck$"):
        vx.register_error_with_args(True, "x")
    with pytest.raises(TypeError, match=r"^register_error_array_with_args\(conds, shape, "):
        vx.register_error_array_with_args([True], [1], "f.py")
    with pytest.raises(TypeError):
        type("Sub", (vx.VORXErrorCheck,), {})
    with recording():
        with pytest.raises(TypeError, match="^condition must be ibool or bool$"):
            vx.register_error_array_with_args([True, Bad()], [2], "f.py", 1, "x")
        with pytest.raises(TypeError):
            vx._context_begin(5)
        with pytest.raises(OverflowError):
            vx._context_end(-1)


def test_message_items_and_the_per_lane_report():
    def register(x):
        check = vx.VORXErrorCheck(x < 3.0, "f.py", 70000, 9)
        vx.register_error_with_args(check, "x=", x, " ", 2.5, 3, True, [1, 2], vx.iint(4))
        vx.register_error_with_args(check)             # no message: nothing registered
        vx.register_error_with_args(vx.VORXErrorCheck(True, "f.py", 1), "passive")
        with pytest.raises(OverflowError):
            vx.register_error_with_args(check, "big", 2 ** 70)

    count, by_lane = checked(register)
    assert count == 1
    texts = [[(file, line, msg, failed) for file, line, msg, failed, _ in errs]
             for errs in by_lane]
    assert texts == [[("f.py", 4464, f"x={v} 2.531[1, 2]4", bad)]
                     for v, bad in (("1", False), ("2", False), ("2.7", False), ("5", True))]


def test_diff_parameters_in_a_message_show_their_record_time_values():
    # one that nothing else reads, one that the model reads too
    def register(x):
        alone, read = vx.idouble(0.25), vx.idouble(-1.5)
        alone.mark_as_diff()
        read.mark_as_diff()
        (read * x).mark_as_output()
        check = vx.VORXErrorCheck(x < 3.0, "f.py", 8)
        vx.register_error_with_args(check, "alone=", alone, " read=", read, " x=", x)

    count, by_lane = checked(register)
    assert count == 1
    assert [[msg for _, _, msg, _, _ in errs] for errs in by_lane] == \
        [[f"alone=0.25 read=-1.5 x={v}"] for v in ("1", "2", "2.7", "5")]


def test_a_check_decided_false_at_record_time_warns_that_it_can_never_pass():
    with recording() as f:
        x = vx.idouble(1.0)
        x.mark_as_input()
        p = vx.idouble(2.5)
        p.mark_as_diff()
        (p * x).mark_as_output()
        for cond, line in ((p < 0.0, 20), (p > 0.0, 21), (False, 22), (True, 23),
                           (x < 0.0, 24)):   # only x < 0 depends on an input
            vx.register_error_with_args(vx.VORXErrorCheck(cond, "f.py", line), "p=", p)
        vx.register_error_array_with_args([p < 0.0, p < 9.0, p < 1.0], [3], "f.py", 25, "a")
        live = [(r["line"], r["count"], r["kind"]) for r in vx.recording_passive_warnings()]
    assert f.get_error_checks_num() == 1
    rows = f.passive_warnings()
    assert [(r["line"], r["count"], r["kind"]) for r in rows] == [(20, 1, 8), (22, 1, 8),
                                                                  (25, 2, 8)] == live
    assert all("can never pass and is not registered" in r["file"] for r in rows)
    copy = vx.Functions()
    copy.load_tape(f.save_tape())
    assert copy.passive_warnings() == rows


def test_one_condition_registered_twice_and_a_check_inside_an_arm_not_taken():
    def register(x):
        check = vx.VORXErrorCheck(x < 3.0, "f.py", 1)
        vx.register_error_with_args(check, "a")
        vx.register_error_with_args(check, "b")
        fbm = vx.FunctionBranchManager()
        ibm = vx.IfBranchManager(fbm)
        if ibm.if_(x > 2.0):   # the check holds where the arm is not taken
            vx.register_error_with_args(vx.VORXErrorCheck(x < 2.5, "arm.py", 2), "arm")
        del ibm, fbm

    count, by_lane = checked(register)
    assert count == 3
    failed = [[(file, msg) for file, _, msg, bad, _ in errs if bad] for errs in by_lane]
    assert failed == [[], [], [("arm.py", "arm")],
                      [("f.py", "a"), ("f.py", "b"), ("arm.py", "arm")]]


def test_array_checks_prefix_each_element_with_its_index():
    def register(x):
        conds = [x < float(k) for k in range(1, 7)]
        vx.register_error_array_with_args(conds, [2, 3], "a.py", 5, "v=", list(range(10, 16)), x)
        vx.register_error_array_with_args([x < 2.5, x < 9.0], [], "b.py", 6, "none")
        vx.register_error_array_with_args([x < 2.5, x < 9.0, x < 0.0], [0], "c.py", 7, "z")
        vx.register_error_array_with_args([], [1], "d.py", 8, [])

    count, by_lane = checked(register, xs=(1.5, 0.5, 4.0, 6.5))
    assert count == 11
    lane0 = [(file, msg, bad) for file, _, msg, bad, _ in by_lane[0]]
    assert lane0 == [
        ("a.py", "[0, 0]: v=101.5", True), ("a.py", "[0, 1]: v=111.5", False),
        ("a.py", "[0, 2]: v=121.5", False), ("a.py", "[1, 0]: v=131.5", False),
        ("a.py", "[1, 1]: v=141.5", False), ("a.py", "[1, 2]: v=151.5", False),
        ("b.py", "[]: none", False), ("b.py", "[]: none", False),
        ("c.py", "[0]: z", False), ("c.py", "[1]: z", False), ("c.py", "[2]: z", True)]
    assert [sum(e[3] for e in errs) for errs in by_lane] == [2, 1, 7, 9]


def test_item_limit_and_short_lists_are_refused_before_anything_is_registered():
    def register(x):
        check = vx.VORXErrorCheck(x < 3.0, "f.py", 1)
        vx.register_error_with_args(check, *(["i"] * 255))
        with pytest.raises(ValueError, match="at most 255 message items"):
            vx.register_error_with_args(check, *(["i"] * 256))
        vx.register_error_array_with_args([x < 3.0], [1], "g.py", 2, *(["i"] * 254))
        with pytest.raises(ValueError, match="at most 255 message items"):
            vx.register_error_array_with_args([x < 3.0], [1], "g.py", 2, *(["i"] * 255))
        with pytest.raises(IndexError, match="shorter than the 3 conditions"):
            vx.register_error_array_with_args([x < 3.0] * 3, [3], "h.py", 3, "ok", [1, 2, 3],
                                              [1, 2])

    count, by_lane = checked(register)
    assert count == 2
    msgs = [msg for _, _, msg, _, _ in by_lane[0]]
    assert msgs == ["i" * 255, "[0]: " + "i" * 254]


def test_contexts_name_the_checks_inside_them(capfd):
    def register(x):
        outer = vx._context_begin("outer")
        assert outer != 0
        vx.register_error_with_args(vx.VORXErrorCheck(x < 3.0, "f.py", 1), "in outer")
        inner = vx._context_begin("inner")
        vx._context_end(outer)   # not on top: a notice, the stack unchanged
        vx.register_error_with_args(vx.VORXErrorCheck(x < 3.0, "f.py", 2), "in inner")
        vx._context_end(inner)
        vx._context_end(outer)
        vx.register_error_with_args(vx.VORXErrorCheck(x < 3.0, "f.py", 3), "at the root")

    _, by_lane = checked(register)
    assert "mismatched context end" in capfd.readouterr().err
    contexts = [(msg, ctx) for _, _, msg, _, ctx in by_lane[3]]
    assert contexts[0] == ("in outer", "[outer]") and contexts[2] == ("at the root", "")
    assert contexts[1][0] == "in inner" and "inner" in contexts[1][1]
