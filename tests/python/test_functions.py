"""Recording control: start and stop, switch masks, statistics."""
import pytest

import _vorx_ng as vx
from conftest import recording


def test_start_and_stop_errors():
    f, g = vx.Functions(), vx.Functions(1, key="ignored")
    with pytest.raises(RuntimeError, match="stopRecording called while not recording"):
        f.stop_recording()
    f.start_recording()
    try:
        with pytest.raises(RuntimeError, match="startRecording called while already recording"):
            g.start_recording()
        with pytest.raises(RuntimeError, match="didn't own the active recording"):
            g.stop_recording()
        assert vx.is_recording()
    finally:
        f.stop_recording()
    assert not vx.is_recording()


def test_releasing_a_recording_kernel_closes_the_recording():
    f = vx.Functions()
    f.start_recording()
    del f
    assert not vx.is_recording()


@pytest.mark.parametrize("switches", [None, False, True, 0, 3, "jump", "kink",
                                      [vx.SWITCH_JUMP, "kink"], ("jump", ["kink"])])
def test_switch_masks_accepted(switches):
    with recording(register_switches=switches):
        assert vx.is_recording()


@pytest.mark.parametrize("switches, error, text", [
    (4, ValueError, "register_switches mask 4 has bits outside"),
    (-1, ValueError, "register_switches mask is outside the switch-class bit range"),
    (2 ** 64, ValueError, "register_switches mask is outside the switch-class bit range"),
    ("step", ValueError, "register_switches: unknown switch-class name 'step'"),
    (1.5, TypeError, "register_switches: expected None, a bool, an int mask"),
    ([1, 1.5], TypeError, "register_switches: expected None"),
])
def test_switch_masks_refused(switches, error, text):
    with pytest.raises(error) as e:
        vx.Functions().start_recording(register_switches=switches)
    assert str(e.value).startswith(text)
    assert not vx.is_recording()


def test_statistics():
    f = vx.Functions()
    assert vx._tape_stats(f) == (0, 0)
    assert f.recording_stats() == "PYTHON: tape vars=0, error checks=0"
    with pytest.raises(TypeError, match="^_tape_stats: expected Functions$"):
        vx._tape_stats(1)
    with pytest.raises(RuntimeError, match="has no sealed tape"):
        f.trace_report()
    f.start_recording()
    x = vx.idouble(2.0)
    x.mark_as_input()
    (x * x + 3).mark_as_output()
    f.stop_recording()
    entries, variables = vx._tape_stats(f)
    assert entries == 2
    assert f.recording_stats("X").startswith("X: tape vars=%d" % variables)
    assert f.recording_stats("%s%n" * 100).startswith("%s%n%s%n")  # a label is text, never a format
    assert len(f.recording_stats("L" * 1000)) == 255
    assert f.get_number_of_required_random_variables() >= 1
