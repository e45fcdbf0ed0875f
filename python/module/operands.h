// Operand classes of the ibool and iint operations, shared by the number
// protocols, the recorded control flow and the error checks.
#ifndef VORXNG_PYTHON_OPERANDS_H
#define VORXNG_PYTHON_OPERANDS_H

#include "module.h"

namespace vorxpy {

// An ibool operand of the scalar operations (the array unit has its own
// BoolOperand): its payload (active candidate) or a constant byte.
struct IBoolOperand {
  const unsigned char* addr = nullptr;
  unsigned char value = 0;
  // False (no error set) when the truth test of a non-ibool raises.
  bool classify(PyObject* o) {
    if (is_ibool(o) && !PyBool_Check(o)) {
      addr = &reinterpret_cast<IBoolObject*>(o)->payload;
      return true;
    }
    int t = PyObject_IsTrue(o);
    if (t < 0) {
      PyErr_Clear();
      return false;
    }
    value = static_cast<unsigned char>(t);
    return true;
  }
  unsigned char val() const { return addr ? (*addr & 1) : value; }
};

// Writes the operand into a byte: an active candidate shared, a constant
// cleared (while recording).
inline void load_bool(const IBoolOperand& o, unsigned char* dst) {
  *dst = o.val();
  if (!recording()) return;
  if (o.addr)
    CVORXNG_BoolAssign(o.addr, dst, 0);
  else
    CVORXNG_BoolConstructor(dst);
}
inline void load_bool(const IBoolOperand& o, BoolTemp& t) { load_bool(o, &t.v); }

// An iint operand: kind 0 other, 1 integer (payload), 2 constant (an int in
// the 64-bit range).
struct IntOperand {
  int kind = 0;
  const int64_t* addr = nullptr;
  int64_t value = 0;
  void classify(PyObject* o) {
    if (Py_TYPE(o) == g_iint_type || (is_iint(o) && !PyLong_Check(o))) {
      addr = &reinterpret_cast<IIntObject*>(o)->payload;
      kind = 1;
      return;
    }
    if (PyLong_Check(o)) {
      long long v = PyLong_AsLongLong(o);
      if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return;
      }
      value = v;
      kind = 2;
    }
  }
  int64_t val() const { return kind == 1 ? *addr : value; }
  bool active() const { return kind == 1 && recording() && CVORXNG_Ctl_GetVarIdx(addr) != 0; }
};

inline void load_int(const IntOperand& o, IntTemp& t) {
  t.v = o.val();
  if (!recording()) return;
  if (o.kind == 1)
    CVORXNG_iIntAssign(o.addr, &t.v, 0);
  else
    CVORXNG_iIntConstructor(&t.v);
}

}  // namespace vorxpy

#endif
