"""The Functions type's method set, its passive-warning methods (listing,
printing, clearing) and what start_recording says while a recording of the
thread is paused."""
import pytest

import _vorx_ng as vx
from conftest import recording

# Every method a Functions object offers, whichever file implements it.
FUNCTIONS_METHODS = [
    "start_recording", "stop_recording", "get_number_of_required_random_variables",
    "num_passive_warnings", "passive_warnings", "print_passive_extract_locations",
    "clear_passive_warnings", "traced_leaves", "get_error_checks_num", "recording_stats",
    "last_forward_used_compiled", "last_reverse_used_compiled", "cmp_switches", "trace_report",
    "trace_toc", "trace_range", "save_tape", "load_tape", "blocks", "find_block", "find_blocks",
    "block_by_path", "print_blocks", "block_state", "block_states", "create_workspace",
    "compile",
]


def test_every_method_is_there():
    missing = [name for name in FUNCTIONS_METHODS
               if not callable(vx.Functions.__dict__.get(name))]
    assert missing == []


def two_conversion_sites():
    """A sealed kernel whose recording converted an active value to float at
    two sites, the second one twice."""
    with recording() as k:
        x = vx.idouble(1.5)
        arg = x.mark_as_input()
        y = x * 2.0
        float(y)
        for _ in range(2):
            float(x)
        res = y.mark_as_output()
    return k, arg, res


def test_print_lists_each_site_on_the_process_stdout(capfd):
    k = two_conversion_sites()[0]
    rows = k.passive_warnings()
    assert [r["count"] for r in rows] == [1, 2]
    k.print_passive_extract_locations()
    out = capfd.readouterr().out
    assert out.splitlines() == [
        "[vorx-ng] passive extract at %s:%d:%d  kind=%d  count=%d"
        % (r["file"], r["line"], r["col"], r["kind"], r["count"]) for r in rows]
    assert rows[0]["file"].endswith("test_functions_passive_sites.py")
    # No sites: nothing printed.
    vx.clear_recording_passive_warnings()
    vx.Functions().print_passive_extract_locations()
    assert capfd.readouterr().out == ""


def test_clearing_a_sealed_tape_keeps_it_replayable():
    k, arg, res = two_conversion_sites()
    assert k.num_passive_warnings() == 2
    k.clear_passive_warnings()
    assert k.num_passive_warnings() == 0 and k.passive_warnings() == []
    assert "Zero active-to-passive conversions" in k.trace_report(source=False)
    # Only the sites went: saved bytes carry the cleared list, and both the
    # kernel and its copy still replay and differentiate.
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    assert loaded.num_passive_warnings() == 0
    for kernel in (k, loaded):
        ws = kernel.create_workspace("scalar")
        ws.set_val(arg, 4.0)
        ws.forward()
        ws.set_diff(res, 1.0)
        ws.reverse()
        assert (ws.val(res), ws.diff(arg)) == (8.0, 2.0)


def test_clearing_without_a_tape_clears_the_threads_live_list():
    with recording() as k:
        x = vx.idouble(2.0)
        x.mark_as_input()
        float(x)
        assert k.num_passive_warnings() == 1
        k.clear_passive_warnings()
        assert k.num_passive_warnings() == 0 and vx.recording_passive_warnings() == []
        float(x * 3.0)
    # What was converted after the clear is what the tape keeps.
    assert [r["count"] for r in k.passive_warnings()] == [1]


def test_start_recording_while_the_thread_pauses_one():
    with recording() as outer:
        x = vx.idouble(2.0)
        x.mark_as_input()
        with vx.passive():
            second = vx.Functions()
            with pytest.raises(RuntimeError) as e:
                second.start_recording()
            assert str(e.value) == (
                "vorxNG::VORXFunctions::startRecording: a recording is open and paused on this "
                "thread (inside passive(), for example); resume and stop it before starting "
                "another")
        (x * x).mark_as_output()
    # The paused recording resumed and sealed as if nothing had happened.
    assert vx._tape_stats(outer)[0] == 1
