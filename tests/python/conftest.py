"""Shared helpers of the _vorx_ng tests: recordings that always close."""
import contextlib
import platform

import pytest
from hypothesis import settings

import _vorx_ng as vx

# The property tests keep no example database: they write nothing anywhere.
settings.register_profile("vorx-ng", database=None)
settings.load_profile("vorx-ng")

# The AVX-512 cases run where the host has AVX-512 and skip visibly elsewhere.
HAS_AVX512 = (platform.machine() in ("x86_64", "AMD64")
              and "avx512f" in open("/proc/cpuinfo").read())
needs_avx512 = pytest.mark.skipif(not HAS_AVX512, reason="no AVX-512 on this host")


@contextlib.contextmanager
def recording(**options):
    """Yields an open Functions recording; stops it however the block ends."""
    f = vx.Functions()
    f.start_recording(**options)
    try:
        yield f
    finally:
        if vx.is_recording():
            f.stop_recording()


def entries_of(body, **options):
    """Tape entries recorded by body(x) with x an input of value 2.0."""
    with recording(**options) as f:
        x = vx.idouble(2.0)
        x.mark_as_input()
        body(x)
    return vx._tape_stats(f)[0]


def active(v, kind=None):
    """A value of the kind (idouble by default) marked as an input of the
    open recording."""
    x = (kind or vx.idouble)(v)
    x.mark_as_input()
    return x


def active_iint(v):
    return active(v, vx.iint)


def active_ibool(v):
    return active(v, vx.ibool)


@pytest.fixture
def rec():
    with recording() as f:
        yield f


def core_library():
    """The core library beside the module, for recording through its C
    interface (ctypes) inside a Functions recording."""
    import ctypes
    import os
    lib = ctypes.CDLL(os.path.join(os.path.dirname(vx.__file__), "vorx_ng", "libvorx-ng.so.2"))
    for name in ("CVORXNG_MarkAsInput", "CVORXNG_MarkAsOutput", "CVORXNG_Ctl_GetVarIdx",
                 "CVORXNG_BoolMarkAsInput", "CVORXNG_iIntMarkAsInput"):
        getattr(lib, name).restype = ctypes.c_uint64
    for name in ("CVORXNG_Ctl_CBOpenNewton", "CVORXNG_Ctl_CBOpen"):
        getattr(lib, name).restype = ctypes.c_int64
    lib.CVORXNG_Ctl_CBOpen.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    lib.CVORXNG_Ctl_CBClose.argtypes = [ctypes.c_int64]
    return lib


def lane_work(y, x, steps=500):
    """y carried through steps of y * 0.999 + x * 0.001: work every lane
    does, beside which a kernel with lookups pays for walking its lists (the
    compiler leaves a segment that is mostly lists to the interpreter)."""
    for _ in range(steps):
        y = y * 0.999 + x * 0.001
    return y
