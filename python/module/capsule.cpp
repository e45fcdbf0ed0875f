// The capsule unit: the table of the _C_API capsule, through which other
// extension modules wrap and unwrap idouble, ibool and iint objects for
// the active variables at their own addresses. The unit owns its own
// recording flag; the table is declared for clients in vorx_ng_capi.h.
#include <cstdlib>

#include "module.h"
#include "python/include/vorx_ng_capi.h"

namespace vorxpy {
namespace {

unsigned char g_capsule_flag = 0;
bool capsule_recording() { return g_capsule_flag == 1; }

void unregister_capsule_flag() { CVORXNG_Ctl_UnregisterRecordingFlag(&g_capsule_flag); }

struct CapsuleUnitInit {
  CapsuleUnitInit() {
    CVORXNG_Ctl_RegisterRecordingFlag(&g_capsule_flag);
    std::atexit(unregister_capsule_flag);
  }
} g_capsule_unit_init;

int idouble_check(PyObject* o) { return is_idouble(o) ? 1 : 0; }
int ibool_check(PyObject* o) { return is_ibool(o) ? 1 : 0; }
int iint_check(PyObject* o) { return is_iint(o) ? 1 : 0; }

PyObject* idouble_slot_to_object(double* slot) {
  if (capsule_recording() && CVORXNG_Ctl_GetVarIdx(slot) != 0) return idouble_from_slot(slot);
  return PyFloat_FromDouble(*slot);
}
PyObject* ibool_slot_to_object(unsigned char* slot) {
  if (capsule_recording() && CVORXNG_Ctl_BoolIsRandom(slot) != 0) return ibool_from_slot(slot);
  return PyBool_FromLong(*slot != 0);
}
PyObject* iint_slot_to_object(int64_t* slot) {
  if (CVORXNG_Ctl_GetVarIdx(slot) != 0) return iint_from_slot(slot);
  return PyLong_FromLongLong(static_cast<long long>(*slot));
}

// The slot takes the value and, while recording, the binding of the
// source under the branch mask in force; a plain value goes through a
// cleared temporary whose binding then moves.
int idouble_assign_to_slot(PyObject* o, double* slot) {
  if (is_idouble(o)) {
    double* payload = &reinterpret_cast<IDoubleObject*>(o)->payload;
    double old = *slot;
    *slot = *payload;
    if (capsule_recording()) CVORXNG_VarMaskAssign(payload, slot, 0, old);
    return 0;
  }
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return -1;
  if (!capsule_recording()) {
    *slot = v;
    return 0;
  }
  double temp = v;
  CVORXNG_VarConstructor(&temp);
  double old = *slot;
  *slot = v;
  CVORXNG_VarMaskAssign(&temp, slot, 1, old);
  CVORXNG_VarDestructor(&temp);
  return 0;
}

int ibool_assign_to_slot(PyObject* o, unsigned char* slot) {
  if (is_ibool(o)) {
    unsigned char* payload = &reinterpret_cast<IBoolObject*>(o)->payload;
    unsigned char old = *slot;
    *slot = *payload;
    if (capsule_recording()) CVORXNG_BoolMaskAssign(payload, slot, old);
    return 0;
  }
  int truth = PyObject_IsTrue(o);
  if (truth < 0) return -1;
  unsigned char v = truth ? 1 : 0;
  if (!capsule_recording()) {
    *slot = v;
    return 0;
  }
  unsigned char temp = v;
  CVORXNG_BoolConstructorConst(&temp, v);
  unsigned char old = *slot;
  *slot = v;
  CVORXNG_BoolMaskAssign(&temp, slot, old);
  CVORXNG_BoolDestructor(&temp);
  return 0;
}

int iint_assign_to_slot(PyObject* o, int64_t* slot) {
  if (is_iint(o)) {
    int64_t* payload = &reinterpret_cast<IIntObject*>(o)->payload;
    int64_t old = *slot;
    *slot = *payload;
    if (capsule_recording()) CVORXNG_iIntMaskAssign(payload, slot, 0, old);
    return 0;
  }
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) return -1;
  if (!capsule_recording()) {
    *slot = v;
    return 0;
  }
  int64_t temp = v;
  CVORXNG_iIntConstructorConst(&temp, v);
  int64_t old = *slot;
  *slot = v;
  CVORXNG_iIntMaskAssign(&temp, slot, 1, old);
  CVORXNG_iIntDestructor(&temp);
  return 0;
}

const VorxNG_CAPI kCapiTable = {
    VORXNG_CAPI_VERSION,    idouble_check,       idouble_from_slot,
    idouble_slot_to_object, idouble_assign_to_slot, ibool_check,
    ibool_from_slot,        ibool_slot_to_object, ibool_assign_to_slot,
    iint_check,             iint_from_slot,      iint_slot_to_object,
    iint_assign_to_slot};

}  // namespace

int add_capsule(PyObject* module) {
  PyObject* capsule =
      PyCapsule_New(const_cast<VorxNG_CAPI*>(&kCapiTable), VORXNG_CAPI_NAME, nullptr);
  if (!capsule) return -1;
  if (PyModule_AddObject(module, "_C_API", capsule) < 0) {
    Py_DECREF(capsule);
    return -1;
  }
  return 0;
}

}  // namespace vorxpy
