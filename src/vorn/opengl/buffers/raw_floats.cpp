// The exporter behind raw float views of vertex records.
#include "vorn/opengl/buffers/raw_floats.hpp"

#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {
namespace {

// Exports the records of one owner as float32 elements. Holds the owner, so the storage outlives every
// view; the owner counts the views and refuses to move its storage while there are any.
struct RawFloatsObject {
  PyObject_HEAD
  PyObject* owner;
  const RawFloatStorage* storage;
  Py_ssize_t length;  // elements, fixed when the view is made
};

PyTypeObject raw_floats_type{PyVarObject_HEAD_INIT(nullptr, 0)};
Py_ssize_t float_stride = sizeof(float);

RawFloatsObject* cast(PyObject* object) { return reinterpret_cast<RawFloatsObject*>(object); }

int raw_floats_getbuffer(PyObject* object, Py_buffer* view, int flags) {
  RawFloatsObject* self = cast(object);
  // The owner may have replaced its records by fewer since the view was made.
  if (self->length > self->storage->size(self->owner)) {
    view->obj = nullptr;
    PyErr_SetString(PyExc_BufferError, "the vertex records of this view were replaced");
    return -1;
  }
  const bool typed = flags & PyBUF_FORMAT;
  view->obj = Py_NewRef(object);
  view->buf = self->storage->data(self->owner);
  view->len = self->length * static_cast<Py_ssize_t>(sizeof(float));
  view->readonly = 0;
  view->itemsize = typed ? static_cast<Py_ssize_t>(sizeof(float)) : 1;
  view->format = typed ? const_cast<char*>("f") : nullptr;
  view->ndim = 1;
  view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &self->length : nullptr;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &float_stride : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  ++*self->storage->exports(self->owner);
  return 0;
}

void raw_floats_releasebuffer(PyObject* object, Py_buffer*) {
  RawFloatsObject* self = cast(object);
  --*self->storage->exports(self->owner);
}

int raw_floats_traverse(PyObject* object, visitproc visit, void* arg) {
  Py_VISIT(cast(object)->owner);
  return 0;
}

void raw_floats_dealloc(PyObject* object) {
  PyObject_GC_UnTrack(object);
  Py_CLEAR(cast(object)->owner);
  PyObject_GC_Del(object);
}

PyBufferProcs raw_floats_buffer = {raw_floats_getbuffer, raw_floats_releasebuffer};

}  // namespace

int ready_raw_floats(const char* qualified_name) {
  raw_floats_type.tp_name = qualified_name;
  raw_floats_type.tp_basicsize = sizeof(RawFloatsObject);
  raw_floats_type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  raw_floats_type.tp_dealloc = raw_floats_dealloc;
  raw_floats_type.tp_traverse = raw_floats_traverse;
  raw_floats_type.tp_as_buffer = &raw_floats_buffer;
  return PyType_Ready(&raw_floats_type);
}

PyObject* raw_floats(PyObject* owner, const RawFloatStorage& storage, Py_ssize_t length) {
  auto* exporter = PyObject_GC_New(RawFloatsObject, &raw_floats_type);
  if (!exporter) return nullptr;
  exporter->owner = Py_NewRef(owner);
  exporter->storage = &storage;
  exporter->length = length;
  PyObject_GC_Track(exporter);
  Ref holder = Ref::steal(reinterpret_cast<PyObject*>(exporter));
  return PyMemoryView_FromObject(holder.get());
}

}  // namespace vorn::opengl
