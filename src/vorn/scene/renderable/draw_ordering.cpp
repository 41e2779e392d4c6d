// vorn.scene.renderable.draw_ordering: DrawOrdering, the render queue of a frame. Objects are queued with
// their camera depth and drawn farthest first, so translucent shapes blend back to front.
#include "vorn/scene/renderable/draw_ordering.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <memory>

#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/camera.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::ContextObject;
using vorn::opengl::Operation;
using vorn::opengl::SceneStateObject;
using vorn::scene::DrawOrderingObject;
using vorn::scene::DrawOrderingTable;
using tensik::TransformObject;

using DrawOrderingClass =
    vorn::ExtensionClass<DrawOrderingObject, &DrawOrderingObject::depth_keys, &DrawOrderingObject::queued_draws>;

PyObject* str_draw;
PyObject* str_queue_draw;
PyObject* str_camera;
PyObject* str_compute_depth;
PyObject* str_renderable;
PyObject* str_scene_state;
PyObject* str_transform;
PyObject* str_id;

vorn::ImportedClass<void> scene_state_class;
vorn::ImportedClass<void> context_class;
vorn::ImportedClass<void> transform_class;
PyTypeObject* vector3_type;
// Recognised, not bound: the queue works with any camera, and loading it does not load the camera module.
vorn::LazyClass camera_class{"vorn.scene.camera", "Camera", sizeof(vorn::scene::CameraObject)};

PyObject* draw_wrapper(PyObject* self, PyObject* context);
PyObject* queue_draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

const Operation op_draw{&str_draw, vorn::opengl::wrapper_address(draw_wrapper),
                        "vorn.scene.renderable.draw_ordering.DrawOrdering.draw"};
const Operation op_queue_draw{&str_queue_draw, vorn::opengl::wrapper_address(queue_draw_wrapper),
                              "vorn.scene.renderable.draw_ordering.DrawOrdering.queue_draw"};

PyObject* as_object(void* pointer) { return static_cast<PyObject*>(pointer); }

// The queue's lists, or an AttributeError when the garbage collector cleared them.
bool lists_present(DrawOrderingObject* self) {
  if (PyList_Check(self->depth_keys) && PyList_Check(self->queued_draws)) return true;
  PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "append");
  return false;
}

// ------------------------------------------------------------------------------------------ queue_draw

// A new tuple of the items, or null with an exception pending.
Ref tuple_of(std::initializer_list<PyObject*> items) {
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) return tuple;
  Py_ssize_t n = 0;
  for (PyObject* item : items) PyTuple_SET_ITEM(tuple.get(), n++, Py_NewRef(item));
  return tuple;
}

// `scene_state.camera`: exactly a SceneState answers with its member, as its property does.
Ref camera_of(SceneStateObject* scene_state) {
  PyObject* object = as_object(scene_state);
  if (Py_IS_TYPE(object, scene_state_class.type)) return Ref::borrow(scene_state->camera);
  return Ref::steal(PyObject_GetAttr(object, str_camera));
}

// `camera.compute_depth(transform.world_position)` as a 32-bit float; -1 with an exception pending. The
// package's own Camera, given a Vector3 as its method requires, is asked through its table as its method
// asks it; any other camera (or a position the method would refuse) by name.
int depth_of(SceneStateObject* scene_state, TransformObject* transform, float& depth) {
  Ref camera = camera_of(scene_state);
  if (!camera) return -1;
  PyObject* position = transform->world_position;
  if (camera_class.is_exact(camera.get()) && PyObject_TypeCheck(position, vector3_type)) {
    auto* own = reinterpret_cast<vorn::scene::CameraObject*>(camera.get());
    auto* vector = reinterpret_cast<tensik::Vector3Object*>(position);
    depth = vorn::narrow_to_float(own->table->compute_depth(own, vector, 1));
    return 0;
  }
  Ref result = Ref::steal(PyObject_CallMethodOneArg(camera.get(), str_compute_depth, position));
  return result ? vorn::to_float(result.get(), depth) : -1;
}

void queue_draw(DrawOrderingObject* self, PyObject* renderable, SceneStateObject* scene_state,
                TransformObject* transform, float id, int skip_override) {
  vorn::Nothing nothing;
  if (vorn::opengl::overridden_plain(op_queue_draw, skip_override, self, nothing, renderable, as_object(scene_state),
                                     as_object(transform), id)) {
    return;
  }
  // Errors here are reported under the operation's name only: the queue adds no traceback entry.
  float depth = 0.0f;
  if (depth_of(scene_state, transform, depth) < 0 || !lists_present(self)) {
    return vorn::report_unraisable(op_queue_draw.qualified);
  }
  const Py_ssize_t index = PyList_GET_SIZE(self->queued_draws);
  // Key and record share one float object for the depth.
  Ref depth_value = Ref::steal(PyFloat_FromDouble(depth));
  Ref index_value = Ref::steal(PyLong_FromSsize_t(index));
  Ref id_value = Ref::steal(PyFloat_FromDouble(id));
  Ref key = depth_value && index_value && id_value ? tuple_of({depth_value.get(), index_value.get()}) : Ref();
  // A float and an int cannot take part in a cycle: the collector need not follow the key (it would stop
  // following such a tuple itself at its next pass).
  if (key) PyObject_GC_UnTrack(key.get());
  Ref record = key ? tuple_of({depth_value.get(), renderable, as_object(scene_state), as_object(transform),
                               id_value.get()})
                   : Ref();
  // Room for the entry's failure count first (nothing below runs Python code): once the entry is in the
  // lists, its count must go in too.
  if (!record || vorn::reserve_one_more(self->failed_passes) < 0 || PyList_Append(self->depth_keys, key.get()) < 0) {
    return vorn::report_unraisable(op_queue_draw.qualified);
  }
  if (PyList_Append(self->queued_draws, record.get()) < 0) {
    // Keep one key per record.
    PyList_SetSlice(self->depth_keys, index, index + 1, nullptr);
    return vorn::report_unraisable(op_queue_draw.qualified);
  }
  self->failed_passes.push_back(0);
}

// ------------------------------------------------------------------------------------------------ draw

struct SortKey {
  double depth;
  Py_ssize_t index;
  PyObject* key;  // borrowed from depth_keys
};

// The draw order as one unsigned number, larger first: greater depth first, then the later-queued entry
// first. The depth's bits are put in number order (both zeros alike) and NaN goes below every number, so
// the order is total and every entry is drawn exactly once. The lowest 32 bits carry `position`, which
// only tells equal ranks apart (there are none: indices differ) and finds the key again after the sort.
unsigned __int128 rank_of(const SortKey& key, std::uint32_t position) {
  std::uint64_t bits = 0;
  if (!std::isnan(key.depth)) {
    bits = std::bit_cast<std::uint64_t>(key.depth == 0.0 ? 0.0 : key.depth);
    bits = bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
  }
  const std::uint64_t index = static_cast<std::uint32_t>(key.index);
  return static_cast<unsigned __int128>(bits) << 64 | index << 32 | position;
}

bool read_key(PyObject* key, SortKey& out) {
  if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2) {
    PyErr_SetString(PyExc_TypeError, "queue key is not a (depth, index) pair");
    return false;
  }
  out.depth = PyFloat_AsDouble(PyTuple_GET_ITEM(key, 0));
  out.index = PyLong_AsSsize_t(PyTuple_GET_ITEM(key, 1));
  out.key = key;
  return !PyErr_Occurred();
}

// Sorts the keys in place; `order` receives them as read, in their new order.
bool sort_keys(PyObject* keys, std::vector<SortKey>& order) {
  const Py_ssize_t count = PyList_GET_SIZE(keys);
  order.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t n = 0; n < count; ++n) {
    if (!read_key(PyList_GET_ITEM(keys, n), order[static_cast<std::size_t>(n)])) return false;
  }
  // Indices are the records' positions, so both fit in 32 bits as long as a list can hold the records.
  if (static_cast<std::uint64_t>(count) > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "the render queue holds more entries than it can sort");
    return false;
  }
  std::vector<unsigned __int128> ranks(order.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    if (order[n].index < 0 || order[n].index >= count) {
      PyErr_SetString(PyExc_IndexError, "list index out of range");
      return false;
    }
    ranks[n] = rank_of(order[n], static_cast<std::uint32_t>(n));
  }
  std::sort(ranks.begin(), ranks.end(), std::greater<>());
  std::vector<SortKey> sorted(order.size());
  for (std::size_t n = 0; n < order.size(); ++n) sorted[n] = order[static_cast<std::uint32_t>(ranks[n])];
  order.swap(sorted);
  // The same keys in their new order: a permutation in place, no reference changes hands.
  for (Py_ssize_t n = 0; n < count; ++n) PyList_SET_ITEM(keys, n, order[std::size_t(n)].key);
  return true;
}

// Entries that already failed in two passes are dropped, so an object whose draw always fails cannot make
// the queue grow from frame to frame. Every other entry of a failed pass is drawn again.
bool drop_stale_entries(DrawOrderingObject* self) {
  auto& failed = self->failed_passes;
  if (std::none_of(failed.begin(), failed.end(), [](std::uint8_t n) { return n >= 2; })) return true;
  const Py_ssize_t count = PyList_GET_SIZE(self->queued_draws);
  std::vector<Py_ssize_t> renumbered(static_cast<std::size_t>(count), -1);
  Ref records = Ref::steal(PyList_New(0));
  Ref keys = Ref::steal(PyList_New(0));
  if (!records || !keys) return false;
  std::vector<std::uint8_t> kept_failures;
  for (Py_ssize_t n = 0; n < count; ++n) {
    if (failed[std::size_t(n)] >= 2) continue;
    renumbered[std::size_t(n)] = PyList_GET_SIZE(records.get());
    if (PyList_Append(records.get(), PyList_GET_ITEM(self->queued_draws, n)) < 0) return false;
    kept_failures.push_back(failed[std::size_t(n)]);
  }
  for (Py_ssize_t n = 0; n < PyList_GET_SIZE(self->depth_keys); ++n) {
    SortKey key;
    if (!read_key(PyList_GET_ITEM(self->depth_keys, n), key)) return false;
    if (key.index < 0 || key.index >= count || renumbered[std::size_t(key.index)] < 0) continue;
    Ref pair = Ref::steal(Py_BuildValue("(dn)", key.depth, renumbered[std::size_t(key.index)]));
    if (!pair || PyList_Append(keys.get(), pair.get()) < 0) return false;
  }
  if (PyList_SetSlice(self->queued_draws, 0, count, records.get()) < 0 ||
      PyList_SetSlice(self->depth_keys, 0, PyList_GET_SIZE(self->depth_keys), keys.get()) < 0) {
    return false;
  }
  failed = std::move(kept_failures);
  return true;
}

// Draws the entry of `records` that a key names by its index.
bool draw_entry(PyObject* context, Py_ssize_t index, PyObject* records) {
  Ref record = Ref::borrow(PyList_GetItem(records, index));
  if (!record) return false;
  if (!PyTuple_Check(record.get()) || PyTuple_GET_SIZE(record.get()) != 5) {
    const Py_ssize_t size = PyTuple_Check(record.get()) ? PyTuple_GET_SIZE(record.get()) : 0;
    if (size > 5) {
      PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{5});
    } else {
      PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", size, size == 1 ? "" : "s");
    }
    return false;
  }
  // The method is looked up on the renderable at this moment, as an attribute lookup would.
  PyObject* arguments[] = {PyTuple_GET_ITEM(record.get(), 1), context, PyTuple_GET_ITEM(record.get(), 2),
                           PyTuple_GET_ITEM(record.get(), 3), PyTuple_GET_ITEM(record.get(), 4)};
  return Ref::steal(PyObject_VectorcallMethod(str_draw, arguments, 5, nullptr))
             .get() != nullptr;
}

void draw(DrawOrderingObject* self, ContextObject* context, int skip_override) {
  vorn::Nothing nothing;
  if (vorn::opengl::overridden_plain(op_draw, skip_override, self, nothing, as_object(context))) return;
  if (self->drawing) {
    PyErr_SetString(PyExc_RuntimeError, "this DrawOrdering is already being drawn; the nested draw is skipped");
    return vorn::report_unraisable(op_draw.qualified);
  }
  // The queue is held to the end, past the busy mark: a native caller need not hold a reference of its
  // own, and what the walk or dropping entries releases may release the queue's last other one.
  Ref queue = Ref::borrow(as_object(self));
  std::vector<SortKey> sorted;
  try {
    if (!lists_present(self) || !drop_stale_entries(self) || !sort_keys(self->depth_keys, sorted)) {
      return vorn::report_unraisable(op_draw.qualified);
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return vorn::report_unraisable(op_draw.qualified);
  }
  // Hold the lists for the whole walk: an object's draw may queue more entries (they land at the end and
  // are drawn in this pass) or drop the queue's own references.
  Ref keys = Ref::borrow(self->depth_keys);
  Ref records = Ref::borrow(self->queued_draws);
  bool ok = true;
  {
    vorn::BusyMark mark(as_object(self), self->drawing);
    for (Py_ssize_t p = 0; ok && p < PyList_GET_SIZE(keys.get()); ++p) {
      // The sorted keys are the list's first ones, as read for the sort; entries queued during the walk
      // follow them and are read as they come.
      SortKey key;
      if (p < static_cast<Py_ssize_t>(sorted.size())) {
        key = sorted[static_cast<std::size_t>(p)];
      } else if (!read_key(PyList_GET_ITEM(keys.get(), p), key)) {
        ok = false;
        break;
      }
      ok = draw_entry(as_object(context), key.index, records.get());
    }
  }
  if (!ok) {
    // The queue stays filled for the next pass; count the failure against every entry.
    for (auto& failures : self->failed_passes) failures = static_cast<std::uint8_t>(std::min(failures + 1, 255));
    return vorn::report_unraisable(op_draw.qualified);
  }
  Ref new_keys = Ref::steal(PyList_New(0));
  Ref new_records = Ref::steal(PyList_New(0));
  if (!new_keys || !new_records) return vorn::report_unraisable(op_draw.qualified);
  Py_SETREF(self->depth_keys, new_keys.release());
  Py_SETREF(self->queued_draws, new_records.release());
  self->failed_passes.clear();
}

const DrawOrderingTable draw_ordering_table = {draw, queue_draw};

// -------------------------------------------------------------------------------------------- wrappers

PyObject* draw_wrapper(PyObject* self, PyObject* context) {
  if (vorn::check_argument_type(context, context_class.type, "context", true) < 0) {
    return vorn::opengl::fail(op_draw);
  }
  draw(DrawOrderingClass::cast(self), reinterpret_cast<ContextObject*>(context), 1);
  Py_RETURN_NONE;
}

PyObject* queue_draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_renderable, str_scene_state, str_transform, str_id};
  PyObject* values[4];
  float id;
  if (vorn::parse_arguments("queue_draw", args, kwargs, names, 4, values) < 0 || vorn::to_float(values[3], id) < 0 ||
      vorn::check_argument_type(values[1], scene_state_class.type, "scene_state", true) < 0 ||
      vorn::check_argument_type(values[2], transform_class.type, "transform", false) < 0) {
    return vorn::opengl::fail(op_queue_draw);
  }
  queue_draw(DrawOrderingClass::cast(self), values[0], reinterpret_cast<SceneStateObject*>(values[1]),
             reinterpret_cast<TransformObject*>(values[2]), id, 1);
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"draw", draw_wrapper, METH_O, "DrawOrdering.draw(self, Context context) -> void"},
    {"queue_draw", vorn::method(queue_draw_wrapper), METH_VARARGS | METH_KEYWORDS,
     "DrawOrdering.queue_draw(self, renderable, SceneState scene_state, Transform transform, float id) -> void"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------- module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_draw_ordering =
    "DrawOrdering()\n"
    "\n"
    "Queues draws (queue_draw(renderable, scene_state, transform, id)) and runs them farthest from the\n"
    "eye first (draw(context)), so that translucent shapes blend over what lies behind them. Takes no\n"
    "arguments.";

int init_classes(Module& m) {
  DrawOrderingClass::table = &draw_ordering_table;
  DrawOrderingClass::construct_native = [](DrawOrderingObject* self) {
    std::construct_at(&self->failed_passes);
    Py_XSETREF(self->depth_keys, PyList_New(0));
    Py_XSETREF(self->queued_draws, PyList_New(0));
  };
  DrawOrderingClass::destroy_native = [](DrawOrderingObject* self) { std::destroy_at(&self->failed_passes); };
  DrawOrderingClass::initialise = [](DrawOrderingObject* self, PyObject*, PyObject*) {
    return self->depth_keys && self->queued_draws ? 0 : -1;
  };
  return vorn::ready<DrawOrderingClass>(m, "vorn.scene.renderable.draw_ordering.DrawOrdering", "DrawOrdering",
                                        sizeof(DrawOrderingObject), methods, nullptr, true, nullptr,
                                        doc_draw_ordering) < 0
             ? m.fail(__LINE__)
             : 0;
}

// The classes bound at load, in order. Only SceneState, Context and Transform are used (argument classes
// and the world position); the rest are bound so that a mismatch with the modules the queue is drawn with
// stops the load.
int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  const vorn::ClassBinding bindings[] = {
      c::rectanglei, c::vector2, c::vector4, c::vector3.keep(&vector3_type), c::quaternion, c::matrix4, c::quaternionf,
      c::matrix4f, c::vector3f, c::vector4f, c::blending, c::color_mask, c::depth_range, c::depth_test,
      c::facet_culling, c::primitive_restart, c::scissor_test, c::stencil_test_face, c::stencil_test, c::render_state,
      c::texture, c::texture_2d, c::texture_array_2d, c::texture_parameter_2d, c::texture_parameters_2d,
      c::texture_units, c::texture_unit, c::texture_sampler, c::clear_state, c::vertex_buffer, c::element_store,
      c::int_element_store, c::vertex_description, c::vertex_attribute, c::vertex_array, c::glsl_message, c::shader,
      c::vector2f, c::uniform, c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform,
      c::mat4_uniform, c::uniform_buffer, c::uniform_block, c::uniform_block_member, c::shader_attribute, c::program,
      c::draw_state, c::rectanglef, c::scene_state.keep(&scene_state_class.type, &scene_state_class.table),
      c::context.keep(&context_class.type, &context_class.table),
      c::transform.keep(&transform_class.type, &transform_class.table),
  };
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_queue_draw, "queue_draw"),
    vorn::identifier(&str_camera, "camera"),
    vorn::identifier(&str_compute_depth, "compute_depth"),
    vorn::identifier(&str_renderable, "renderable"),
    vorn::identifier(&str_scene_state, "scene_state"),
    vorn::identifier(&str_transform, "transform"),
    vorn::identifier(&str_id, "id"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "draw_ordering",
                          "The render queue: draws queued in a frame, run farthest first.",
                          -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.renderable.draw_ordering",
    .source_path = "vorn\\scene\\renderable\\draw_ordering.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = vorn::opengl::import_drawing_functions_step,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_draw_ordering() { return module_state.load(); }
