/* A small extension module built by test_capsule.py: a client of the
 * _vorx_ng._C_API table whose active variables live in its own static
 * slots (four doubles, four bools, four 64-bit integers). Kind 0 is double,
 * 1 bool, 2 integer. */
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vorx_ng_capi.h"

static const VorxNG_CAPI* api;
static double doubles[4];
static unsigned char bools[4];
static int64_t ints[4];

static int parse_slot(PyObject* args, int* kind, int* i, PyObject** obj)
{
  if (obj ? !PyArg_ParseTuple(args, "iiO", kind, i, obj) : !PyArg_ParseTuple(args, "ii", kind, i))
    return 0;
  if (*kind < 0 || *kind > 2 || *i < 0 || *i > 3) {
    PyErr_SetString(PyExc_IndexError, "no such slot");
    return 0;
  }
  return 1;
}

static PyObject* version(PyObject* self, PyObject* args)
{
  return PyLong_FromLongLong(api->version);
}

/* check(kind, obj) -> int */
static PyObject* check(PyObject* self, PyObject* args)
{
  int kind;
  PyObject* obj;
  if (!PyArg_ParseTuple(args, "iO", &kind, &obj)) return NULL;
  int r = kind == 0 ? api->idouble_check(obj) : kind == 1 ? api->ibool_check(obj)
                                                          : api->iint_check(obj);
  return PyLong_FromLong(r);
}

/* to_object(kind, i) and from_slot(kind, i): the entries on slot i. */
static PyObject* to_object(PyObject* self, PyObject* args)
{
  int kind, i;
  if (!parse_slot(args, &kind, &i, NULL)) return NULL;
  if (kind == 0) return api->idouble_slot_to_object(&doubles[i]);
  if (kind == 1) return api->ibool_slot_to_object(&bools[i]);
  return api->iint_slot_to_object(&ints[i]);
}

static PyObject* from_slot(PyObject* self, PyObject* args)
{
  int kind, i;
  if (!parse_slot(args, &kind, &i, NULL)) return NULL;
  if (kind == 0) return api->idouble_from_slot(&doubles[i]);
  if (kind == 1) return api->ibool_from_slot(&bools[i]);
  return api->iint_from_slot(&ints[i]);
}

/* assign(kind, i, obj) -> None, or the entry's exception. */
static PyObject* assign(PyObject* self, PyObject* args)
{
  int kind, i, rc;
  PyObject* obj;
  if (!parse_slot(args, &kind, &i, &obj)) return NULL;
  if (kind == 0)
    rc = api->idouble_assign_to_slot(obj, &doubles[i]);
  else if (kind == 1)
    rc = api->ibool_assign_to_slot(obj, &bools[i]);
  else
    rc = api->iint_assign_to_slot(obj, &ints[i]);
  if (rc == -1) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "-1 without an exception");
    return NULL;
  }
  if (rc != 0 || PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "unexpected result of an assign entry");
    return NULL;
  }
  Py_RETURN_NONE;
}

/* address(kind, i) -> int: the slot's address, for the core's C interface. */
static PyObject* address(PyObject* self, PyObject* args)
{
  int kind, i;
  if (!parse_slot(args, &kind, &i, NULL)) return NULL;
  void* p = kind == 0 ? (void*)&doubles[i] : kind == 1 ? (void*)&bools[i] : (void*)&ints[i];
  return PyLong_FromVoidPtr(p);
}

/* value(kind, i) -> the plain value; set(kind, i, v) writes it without the core. */
static PyObject* value(PyObject* self, PyObject* args)
{
  int kind, i;
  if (!parse_slot(args, &kind, &i, NULL)) return NULL;
  if (kind == 0) return PyFloat_FromDouble(doubles[i]);
  if (kind == 1) return PyLong_FromLong(bools[i]);
  return PyLong_FromLongLong(ints[i]);
}

static PyObject* set(PyObject* self, PyObject* args)
{
  int kind, i;
  PyObject* obj;
  if (!parse_slot(args, &kind, &i, &obj)) return NULL;
  if (kind == 0) {
    double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) return NULL;
    doubles[i] = v;
  } else {
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return NULL;
    if (kind == 1) bools[i] = (unsigned char)(v != 0);
    else ints[i] = v;
  }
  Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"version", version, METH_NOARGS, NULL},
    {"check", check, METH_VARARGS, NULL},
    {"to_object", to_object, METH_VARARGS, NULL},
    {"from_slot", from_slot, METH_VARARGS, NULL},
    {"assign", assign, METH_VARARGS, NULL},
    {"address", address, METH_VARARGS, NULL},
    {"value", value, METH_VARARGS, NULL},
    {"set", set, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "capsule_client", NULL, -1, methods,
                                    NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_capsule_client(void)
{
  api = (const VorxNG_CAPI*)PyCapsule_Import(VORXNG_CAPI_NAME, 0);
  if (!api) return NULL;
  return PyModule_Create(&module);
}
