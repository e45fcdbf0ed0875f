"""Docstrings and messages name only what the module offers."""
import re
import warnings

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording

# A dotted name a text tells the user to reach through the module.
MODULE_NAME = re.compile(r"(?<![\w.])(_?vorx(?:_ng)?)\.([A-Za-z_][\w.]*[A-Za-z_0-9])")


def docstrings():
    seen, texts = set(), [("_vorx_ng", vx.__doc__)]
    for owner in (vx, vx.math):
        for name, obj in vars(owner).items():
            if id(obj) in seen:
                continue
            seen.add(id(obj))
            texts.append((name, getattr(obj, "__doc__", None)))
            if isinstance(obj, type):
                texts += [(name + "." + m, getattr(v, "__doc__", None))
                          for m, v in vars(obj).items()]
    return [(where, t) for where, t in texts if isinstance(t, str)]


def messages():
    """Texts the module raises or warns with."""
    out = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with recording() as k:
            x = vx.idouble(1.0)
            x.mark_as_input()
            x.mark_as_output()
        k.create_workspace("scalar").reverse()
    out += [("reverse()", str(w.message)) for w in caught]
    with recording() as k:
        p = vx.idouble(4.0)
        arg = p.mark_as_input()
        res = vx.root_scalar(lambda r: r * r - p, x0=1.0).mark_as_output()
    with pytest.raises(vx.ComputeBlockError) as info:
        vx.evaluate_core(k, {res: []}, {arg: np.array([-1.0])})  # no real root
    out.append(("ComputeBlockError", str(info.value)))
    with recording():
        i = vx.iint(3)
        i.mark_as_input()
        for call in (lambda: i / 2.0, lambda: vx.math.exp(i)):
            try:
                call()
            except TypeError as e:
                out.append(("iint", str(e)))
    return out


def resolves(path):
    obj = vx
    for part in path.split("."):
        if not hasattr(obj, part):
            return False
        obj = getattr(obj, part)
    return True


def test_every_module_name_a_text_gives_exists():
    texts = docstrings() + messages()
    assert any("ComputeBlockError" == where for where, _ in texts)
    wrong = []
    for where, text in texts:
        for module, path in MODULE_NAME.findall(text):
            if module != "_vorx_ng" or not resolves(path):
                wrong.append((where, module + "." + path))
        for old in ("NgReal", "NgBool", "NgInt", "ErrorCollectionMode", "error_mode="):
            if old in text:
                wrong.append((where, old))
    assert wrong == []
