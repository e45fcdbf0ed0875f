/* The table of functions that the Python module _vorx_ng publishes for
 * other extension modules in its capsule "_vorx_ng._C_API". A client whose
 * active doubles, bools and 64-bit integers live at its own addresses (its
 * slots) exchanges them with Python's idouble, ibool and iint through it:
 *
 *   const VorxNG_CAPI* api = (const VorxNG_CAPI*)PyCapsule_Import("_vorx_ng._C_API", 0);
 *   if (!api || api->version != VORXNG_CAPI_VERSION) ...
 *   PyObject* x = api->idouble_slot_to_object(&my_double);
 *
 * Every entry must be called with the interpreter lock held.
 *
 * - check: non-zero when the object is of the kind's type or a subclass.
 * - from_slot: a new object holding the slot's value; while a recording is
 *   open the slot's binding moves onto the object (the slot is passive
 *   afterwards).
 * - slot_to_object: from_slot when the slot is bound on the calling
 *   thread's recording (for a bool: bound to a live value), else a plain
 *   float, bool or int of the value.
 * - assign_to_slot: writes the object's value into the slot and, while
 *   recording, gives the slot the object's binding (under the mask of an
 *   open branch scope); 0, or -1 with a Python exception set (the slot is
 *   then untouched).
 * The object entries return a new reference, or null with MemoryError. */
#ifndef VORXNG_PYTHON_CAPI_H
#define VORXNG_PYTHON_CAPI_H

#include <Python.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORXNG_CAPI_NAME "_vorx_ng._C_API"
#define VORXNG_CAPI_VERSION 2

typedef struct VorxNG_CAPI {
  int64_t version;
  int (*idouble_check)(PyObject* o);
  PyObject* (*idouble_from_slot)(double* slot);
  PyObject* (*idouble_slot_to_object)(double* slot);
  int (*idouble_assign_to_slot)(PyObject* o, double* slot);
  int (*ibool_check)(PyObject* o);
  PyObject* (*ibool_from_slot)(unsigned char* slot);
  PyObject* (*ibool_slot_to_object)(unsigned char* slot);
  int (*ibool_assign_to_slot)(PyObject* o, unsigned char* slot);
  int (*iint_check)(PyObject* o);
  PyObject* (*iint_from_slot)(int64_t* slot);
  PyObject* (*iint_slot_to_object)(int64_t* slot);
  int (*iint_assign_to_slot)(PyObject* o, int64_t* slot);
} VorxNG_CAPI;

#ifdef __cplusplus
}
#endif

#endif
