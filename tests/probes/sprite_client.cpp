// vorn_probes.sprite_client: calls the sprite batching natively, as the window and pane-stack modules do:
// DynamicSpriteVertexBuffer and BillboardPass bound by exact size, their operations through the table
// slots (Python overrides honoured), members read directly. Also the call floor of the add_sprite
// benchmark: a native method that takes add_sprite's ten arguments and does nothing.
#include "tensik/vector.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::scene;
using tensik::Vector2fObject;
using tensik::Vector2Object;
using tensik::Vector3Object;
using tensik::Vector4fObject;

// Both are bound by the import step below from the billboard pass module, with object sizes
// checked.
ImportedClass<DynamicSpriteVertexBufferTable> buffer_class;
ImportedClass<BillboardPassTable> pass_class;

// Returns nullptr with the Python error from check_argument_type already set, so every caller can
// just return nullptr on failure.
DynamicSpriteVertexBufferObject* as_buffer(PyObject* object) {
  if (vorn::check_argument_type(object, buffer_class.type, "buffer", false) < 0) return nullptr;
  return reinterpret_cast<DynamicSpriteVertexBufferObject*>(object);
}
BillboardPassObject* as_pass(PyObject* object) {
  if (vorn::check_argument_type(object, pass_class.type, "billboard_pass", false) < 0) return nullptr;
  return reinterpret_cast<BillboardPassObject*>(object);
}

// ------------------------------------------------------------------------------------------------ buffer

PyObject* buffer_data(PyObject*, PyObject* b) {
  // These three calls take the slot from table_of(self) and pass 0 as the final flag, so an
  // override defined in Python is used when one is present.
  auto* self = as_buffer(b);
  return self ? table_of(self)->buffer_data(self, 0) : nullptr;
}

PyObject* flush(PyObject*, PyObject* b) {
  auto* self = as_buffer(b);
  return self ? table_of(self)->flush(self, 0) : nullptr;
}

PyObject* get_stride_size(PyObject*, PyObject* b) {
  auto* self = as_buffer(b);
  return self ? table_of(self)->get_stride_size(self, 0) : nullptr;
}

PyObject* add_vertex(PyObject*, PyObject* args) {
  PyObject *b, *record;
  if (!PyArg_ParseTuple(args, "OO", &b, &record)) return nullptr;
  auto* self = as_buffer(b);
  SpriteVertex vertex;
  // The buffer is checked first; if it is wrong, the `||` skips the dict conversion, so only the
  // type error is raised, and an unfilled `vertex` is never passed on.
  if (!self || sprite_vertex_from_dict(record, vertex) < 0) return nullptr;
  return table_of(self)->add_vertex(self, vertex, 0);
}

// add(buffer, position, extents, texture, texture_extents, color, outline_color, glow_color, depth, scale,
//     layer, id) through slot 3.
PyObject* add(PyObject*, PyObject* args) {
  PyObject* b;
  PyObject* v[7];
  float depth, scale, layer, id;
  // Twelve arguments in all: the buffer, seven vector objects, then depth, scale, layer and id as
  // C floats.
  if (!PyArg_ParseTuple(args, "OOOOOOOOffff", &b, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &depth, &scale,
                        &layer, &id)) {
    return nullptr;
  }
  auto* self = as_buffer(b);
  if (!self) return nullptr;
  // These lambdas only cast: v[0] to v[3] go to the slot as Vector2f objects and v[4] to v[6] as
  // Vector4f objects, in the order the comment above lists.
  auto v2 = [&](int i) { return reinterpret_cast<Vector2fObject*>(v[i]); };
  auto v4 = [&](int i) { return reinterpret_cast<Vector4fObject*>(v[i]); };
  return table_of(self)->add(self, v2(0), v2(1), v2(2), v2(3), v4(4), v4(5), v4(6), depth, scale, layer, id, 0);
}

// The number of records in use, read as the pass reads it.
PyObject* count(PyObject*, PyObject* b) {
  auto* self = as_buffer(b);
  // The field is read straight from the struct with no slot call, so a Python override cannot
  // change what this returns.
  return self ? PyLong_FromLong(self->count) : nullptr;
}

// Writes `count` directly, as native code can.
PyObject* set_count(PyObject*, PyObject* args) {
  PyObject* b;
  int value;
  if (!PyArg_ParseTuple(args, "Oi", &b, &value)) return nullptr;
  auto* self = as_buffer(b);
  if (!self) return nullptr;
  // The value is stored exactly as given, with no slot call and no check against the records the
  // buffer holds.
  self->count = value;
  Py_RETURN_NONE;
}

// ------------------------------------------------------------------------------------------------- pass

PyObject* draw(PyObject*, PyObject* args) {
  PyObject *p, *context, *camera, *texture;
  // Only `p` is type-checked, through as_pass; `context`, `camera` and `texture` go to the slot as
  // received.
  if (!PyArg_ParseTuple(args, "OOOO", &p, &context, &camera, &texture)) return nullptr;
  auto* self = as_pass(p);
  return self ? self->table->draw(self, context, camera, texture, 0) : nullptr;
}

PyObject* add_sprite_vertex(PyObject*, PyObject* args) {
  PyObject *p, *record;
  if (!PyArg_ParseTuple(args, "OO", &p, &record)) return nullptr;
  auto* self = as_pass(p);
  SpriteVertex vertex;
  // This follows the same order as add_vertex: the pass type is checked first, then the record
  // conversion runs.
  if (!self || sprite_vertex_from_dict(record, vertex) < 0) return nullptr;
  return self->table->add_sprite_vertex(self, vertex, 0);
}

PyObject* add_sprite(PyObject*, PyObject* args) {
  PyObject *p, *sprite, *camera, *position, *offset, *color, *outline, *glow;
  double scale;
  float layer, id;
  // Scale is parsed as a C double while layer and id are C floats, matching the slot's parameter
  // types.
  if (!PyArg_ParseTuple(args, "OOOOOOOOdff", &p, &sprite, &camera, &position, &offset, &color, &outline, &glow,
                        &scale, &layer, &id)) {
    return nullptr;
  }
  auto* self = as_pass(p);
  if (!self) return nullptr;
  return self->table->add_sprite(self, reinterpret_cast<SpriteObject*>(sprite), camera,
                                 reinterpret_cast<Vector3Object*>(position), reinterpret_cast<Vector2Object*>(offset),
                                 reinterpret_cast<Vector4fObject*>(color), reinterpret_cast<Vector4fObject*>(outline),
                                 reinterpret_cast<Vector4fObject*>(glow), scale, layer, id, 0);
}

PyObject* add_glyph_line(PyObject*, PyObject* args) {
  PyObject *p, *line, *camera, *position, *offset;
  float layer, id;
  // Seven arguments: the pass, the line, the camera, position and offset objects, then layer and
  // id as floats.
  if (!PyArg_ParseTuple(args, "OOOOOff", &p, &line, &camera, &position, &offset, &layer, &id)) return nullptr;
  auto* self = as_pass(p);
  if (!self) return nullptr;
  return self->table->add_glyph_line(self, reinterpret_cast<GlyphLineObject*>(line), camera,
                                     reinterpret_cast<Vector3Object*>(position),
                                     reinterpret_cast<Vector2Object*>(offset), layer, id, 0);
}

// The pass's seven members, in order.
PyObject* members(PyObject*, PyObject* p) {
  auto* self = as_pass(p);
  if (!self) return nullptr;
  // PyTuple_Pack takes a new reference to each member, so the tuple and the pass each keep their
  // own.
  return PyTuple_Pack(7, self->draw_state, self->render_state, self->program, self->vertex_array,
                      self->vertex_description, self->vertex_buffer, self->texture_sampler);
}

// Replaces the pass's program (a test of a program without the expected uniforms).
PyObject* set_program(PyObject*, PyObject* args) {
  PyObject *p, *program;
  if (!PyArg_ParseTuple(args, "OO", &p, &program)) return nullptr;
  auto* self = as_pass(p);
  if (!self) return nullptr;
  vorn::assign_slot(self->program, program);
  Py_RETURN_NONE;
}

// ------------------------------------------------------------------------------------------ call floor

struct CallFloorObject {
  PyObject_HEAD
};

// Takes any arguments and does nothing.
PyObject* floor_add_sprite(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { Py_RETURN_NONE; }

PyMethodDef floor_methods[] = {
    {"add_sprite", vorn::method(floor_add_sprite), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// All fields except the header start at zero; init_classes fills them in before PyType_Ready runs.
PyTypeObject call_floor_type{PyVarObject_HEAD_INIT(nullptr, 0)};

PyMethodDef functions[] = {
    {"buffer_data", buffer_data, METH_O, nullptr},
    {"flush", flush, METH_O, nullptr},
    {"get_stride_size", get_stride_size, METH_O, nullptr},
    {"add_vertex", add_vertex, METH_VARARGS, nullptr},
    {"add", add, METH_VARARGS, nullptr},
    {"count", count, METH_O, nullptr},
    {"set_count", set_count, METH_VARARGS, nullptr},
    {"draw", draw, METH_VARARGS, nullptr},
    {"add_sprite_vertex", add_sprite_vertex, METH_VARARGS, nullptr},
    {"add_sprite", add_sprite, METH_VARARGS, nullptr},
    {"add_glyph_line", add_glyph_line, METH_VARARGS, nullptr},
    {"members", members, METH_O, nullptr},
    {"set_program", set_program, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "sprite_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.sprite_client",
    .source_path = "vorn_probes\\sprite_client.cpp",
    .definition = &definition,
    .init_classes = [](Module& m) {
      // These fields must be set before PyType_Ready, which completes the type from them; only
      // after that is it published as the module attribute CallFloor.
      call_floor_type.tp_name = "vorn_probes.sprite_client.CallFloor";
      call_floor_type.tp_basicsize = sizeof(CallFloorObject);
      call_floor_type.tp_flags = Py_TPFLAGS_DEFAULT;
      call_floor_type.tp_new = PyType_GenericNew;
      call_floor_type.tp_methods = floor_methods;
      if (PyType_Ready(&call_floor_type) < 0 ||
          m.set_attribute("CallFloor", reinterpret_cast<PyObject*>(&call_floor_type)) < 0) {
        return m.fail(__LINE__);
      }
      return 0;
    },
    .import_classes = [](Module& m) {
      // Both classes live in this one module.
      constexpr const char* module = "vorn.scene.sprites.billboard_pass";
      if (vorn::import_class_with_table(buffer_class, module, "DynamicSpriteVertexBuffer",
                                        sizeof(DynamicSpriteVertexBufferObject)) < 0 ||
          vorn::import_class_with_table(pass_class, module, "BillboardPass", sizeof(BillboardPassObject)) < 0) {
        return m.fail(__LINE__);
      }
      return 0;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_sprite_client() { return module_state.load(); }
