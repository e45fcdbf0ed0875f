"""Argument and Result handles: kinds, bit queries, reprs, hashing and order."""
import pytest

import _vorx_ng as vx


def test_default_handles():
    for h, tag in ((vx.Argument(), "Arg(0)"), (vx.Result(), "Res(0)")):
        assert (h.index(), h.var_idx(), repr(h), h.kind(), h.is_diff()) == (0, 0, tag, "double", False)
    assert vx.Argument().is_random() is False


@pytest.mark.parametrize("idx, kind, diff, random, text", [
    (0x17, "double", True, True, "Arg(RD[1])"),     # mark_as_input
    (0x25, "double", False, True, "Arg(R[2])"),     # mark_as_input_no_diff
    (0x36, "double", True, False, "Arg(D[3])"),     # mark_as_diff
    (0x4F, "int", False, True, "Arg(IR[4])"),
    (0x5D, "bool", False, True, "Arg(BR[5])"),
])
def test_argument_bank_rules(idx, kind, diff, random, text):
    a = vx.Argument(idx)
    assert (a.kind(), a.is_diff(), a.is_random(), repr(a)) == (kind, diff, random, text)


def test_result_kind_stamp_and_bank():
    assert vx.Result(5, "int").kind() == "double"     # bank 5 decides
    assert vx.Result(16, "int").kind() == "int"       # bank 0: the stamp decides
    assert vx.Result(16, kind="bool").kind() == "bool"
    assert vx.Result(index=16).kind() == "double"
    with pytest.raises(TypeError, match="Result: kind must be 'double', 'int', 'bool' or None, not <class 'int'>"):
        vx.Result(1, 3)
    with pytest.raises(ValueError, match="Result: kind must be 'double', 'int', 'bool' or None, not 'float'"):
        vx.Result(1, "float")
    assert repr(vx.Result(0x27)) == "Res(RD[2])"


def test_bit_queries_refuse_other_types():
    # The method descriptors check the type before the method runs.
    for call in (lambda: vx.Argument.is_diff(vx.Result(1)),
                 lambda: vx.Argument.is_random(vx.Result(1)),
                 lambda: vx.Result.is_diff(3)):
        with pytest.raises(TypeError):
            call()


def test_hash_equality_and_order():
    assert vx.Argument(3) == vx.Argument(3)
    assert vx.Argument(3) != vx.Result(3)
    assert not (vx.Argument(3) == vx.Result(3))
    assert vx.Argument(1) < vx.Argument(2) <= vx.Argument(2)
    assert vx.Argument(2 ** 63) > vx.Argument(1)  # unsigned order
    with pytest.raises(TypeError):
        vx.Argument(1) < 2
    table = {vx.Result(0x17, "double"): "y"}
    assert table[vx.Result(0x17)] == "y"
    assert hash(vx.Argument(-1)) == -2 and vx.Argument(-1).index() == 2 ** 64 - 1
    assert hash(vx.Argument(2 ** 64 - 2)) == -2
    assert hash(vx.Argument(41)) == 41


def test_argument_parsing():
    with pytest.raises(TypeError):
        vx.Argument(1, 2)
    with pytest.raises(TypeError):
        vx.Argument("1")
