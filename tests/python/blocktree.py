"""The block tree of a kernel's sealed tape, read through the core library's
C interface (ctypes) from the tape's bytes: a list of paths such as
"top/newton" or, for siblings of one name, "top/newton[0]"."""
import ctypes
import os

import _vorx_ng as vx

_lib = ctypes.CDLL(os.path.join(os.path.dirname(vx.__file__), "vorx_ng", "libvorx-ng.so.2"))
_lib.CVORXNG_Ctl_TapeLoadBytes.restype = ctypes.c_void_p
_lib.CVORXNG_Ctl_TapeLoadBytes.argtypes = [ctypes.c_char_p, ctypes.c_uint64]
_lib.CVORXNG_Ctl_FreeTape.argtypes = [ctypes.c_void_p]
_lib.CVORXNG_Ctl_CBNodeName.restype = ctypes.c_char_p
_lib.CVORXNG_Ctl_CBNodeName.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
_lib.CVORXNG_Ctl_CBNodeParent.argtypes = [ctypes.c_void_p, ctypes.c_uint64,
                                          ctypes.POINTER(ctypes.c_int64)]


def block_paths(kernel):
    data = kernel.save_tape()
    tape = _lib.CVORXNG_Ctl_TapeLoadBytes(data, len(data))
    assert tape
    try:
        names, parents = [], []
        parent = ctypes.c_int64()
        while _lib.CVORXNG_Ctl_CBNodeParent(tape, len(names), ctypes.byref(parent)):
            names.append((_lib.CVORXNG_Ctl_CBNodeName(tape, len(names)) or b"").decode())
            parents.append(parent.value)
    finally:
        _lib.CVORXNG_Ctl_FreeTape(tape)
    paths = []
    for i, (name, p) in enumerate(zip(names, parents)):
        if p < 0:
            paths.append(name)
            continue
        same = [j for j in range(len(names)) if parents[j] == p and names[j] == name]
        step = name if len(same) == 1 else "%s[%d]" % (name, same.index(i))
        paths.append(paths[p] + "/" + step)
    return paths
