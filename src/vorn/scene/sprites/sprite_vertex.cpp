// Conversions between the sprite record and its dict form. Compiled into each module that holds records;
// traceback entries carry that module's dotted name.
#include "vorn/scene/sprites/sprite_vertex.hpp"

#include "tensik/records.hpp"
#include "vorn/runtime/args.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::scene {

namespace {

// Chooses how a field's value is converted in each direction: pair as a float2 dictionary, quad as
// a float4 dictionary, single as one host float.
enum class Kind { pair, quad, single };

// The fields in order: their names (the dict keys) and where their values lie.
constexpr const char* field_names[] = {"_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color",
                                      "_glow_color", "_depth", "_scale", "_layer", "_id"};

// One entry per record field: the conversion kind, and the byte offset where `member` finds the
// value.
struct Field {
  Kind kind;
  std::size_t offset;
};

// Parallel to field_names, so index i pairs a key with a kind and an offset. The order follows the
// layout asserted in the header, which also sets the key order of the dict form.
constexpr Field fields[] = {
    {Kind::pair, offsetof(SpriteVertex, _pos_min)},
    {Kind::pair, offsetof(SpriteVertex, _pos_max)},
    {Kind::pair, offsetof(SpriteVertex, _tex_min)},
    {Kind::pair, offsetof(SpriteVertex, _tex_max)},
    {Kind::quad, offsetof(SpriteVertex, _color)},
    {Kind::quad, offsetof(SpriteVertex, _outline_color)},
    {Kind::quad, offsetof(SpriteVertex, _glow_color)},
    {Kind::single, offsetof(SpriteVertex, _depth)},
    {Kind::single, offsetof(SpriteVertex, _scale)},
    {Kind::single, offsetof(SpriteVertex, _layer)},
    {Kind::single, offsetof(SpriteVertex, _id)},
};
constexpr std::size_t field_count = std::size(fields);
// Keeps the two tables the same length, so a field added to one but not the other fails to
// compile.
static_assert(std::size(field_names) == field_count);

template <class T>
T& member(SpriteVertex& vertex, const Field& field) {
  // The type T must match the entry's kind (float2 for pair, float4 for quad, float for single). A
  // mismatch reads the wrong bytes and is not checked.
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&vertex) + field.offset);
}
template <class T>
const T& member(const SpriteVertex& vertex, const Field& field) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&vertex) + field.offset);
}

// Adds a traceback entry named "<this module>.<function>" at `line` of this file.
void trace(const char* function, int line) {
  // The single line number is given as both line arguments of the entry.
  this_module().add_traceback(this_module().dotted_name(), function, line, line);
}

}  // namespace

PyObject* float2_to_dict(const tensik::float2& value) { return tensik::records::to_dict(value); }
PyObject* float4_to_dict(const tensik::float4& value) { return tensik::records::to_dict(value); }

PyObject* sprite_vertex_to_dict(const SpriteVertex& vertex) {
  // The keys are interned strings, indexed like `fields`. A null array is returned to the caller
  // as a failure.
  PyObject* const* keys = tensik::records::interned_keys<field_names>();
  if (!keys) return nullptr;
  // Ref owns the new dictionary, so each early return below releases it.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (std::size_t i = 0; i < field_count; ++i) {
    const Field& field = fields[i];
    Ref value;
    switch (field.kind) {
      case Kind::pair: value = Ref::steal(float2_to_dict(member<tensik::float2>(vertex, field))); break;
      case Kind::quad: value = Ref::steal(float4_to_dict(member<tensik::float4>(vertex, field))); break;
      case Kind::single: value = Ref::steal(PyFloat_FromDouble(member<float>(vertex, field))); break;
    }
    // A failed conversion or insertion drops the partly filled dictionary. Keys go in field order,
    // so the dict form lists them in that order.
    if (!value || PyDict_SetItem(dict.get(), keys[i], value.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* sprite_vertices_to_list(const SpriteVertex* vertices, std::size_t count) {
  // The list starts empty and is grown by appending, so a count of 0 returns an empty list.
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    // After the append the list holds its own reference, and the Ref drops this one.
    Ref dict = Ref::steal(sprite_vertex_to_dict(vertices[i]));
    if (!dict || PyList_Append(list.get(), dict.get()) < 0) return nullptr;
  }
  return list.release();
}

int float2_from_dict(PyObject* object, tensik::float2& out) {
  // Success adds nothing. Only a failure adds this function's traceback entry.
  if (tensik::records::from_mapping(object, out) == 0) return 0;
  trace("float2_from_dict", __LINE__);
  return -1;
}

int float4_from_dict(PyObject* object, tensik::float4& out) {
  if (tensik::records::from_mapping(object, out) == 0) return 0;
  trace("float4_from_dict", __LINE__);
  return -1;
}

int sprite_vertex_from_dict(PyObject* object, SpriteVertex& out) {
  PyObject* const* keys = tensik::records::interned_keys<field_names>();
  // The mapping check runs before any field is fetched, so an object without item access fails
  // before any lookup.
  if (!keys || tensik::records::check_mapping(object) < 0) {
    trace("sprite_vertex_from_dict", __LINE__);
    return -1;
  }
  // Fields are decoded into this zeroed local, and `out` is assigned only after all eleven
  // succeed. A failure part way through leaves `out` unchanged.
  SpriteVertex vertex{};
  for (std::size_t i = 0; i < field_count; ++i) {
    const Field& field = fields[i];
    // Item access: a direct lookup in a dictionary, the object's own in a dictionary subclass or another
    // mapping; a missing key raises KeyError.
    Ref value = Ref::steal(PyObject_GetItem(object, keys[i]));
    // Any failed lookup, not only a missing key, is passed to report_missing_field with this
    // field's name.
    if (!value) {
      tensik::records::report_missing_field(field_names[i]);
      trace("sprite_vertex_from_dict", __LINE__);
      return -1;
    }
    int status = 0;
    switch (field.kind) {
      case Kind::pair: status = float2_from_dict(value.get(), member<tensik::float2>(vertex, field)); break;
      case Kind::quad: status = float4_from_dict(value.get(), member<tensik::float4>(vertex, field)); break;
      // to_float writes straight into the local record's float field.
      case Kind::single: status = to_float(value.get(), member<float>(vertex, field)); break;
    }
    if (status < 0) {
      trace("sprite_vertex_from_dict", __LINE__);
      return -1;
    }
  }
  out = vertex;
  return 0;
}

}  // namespace vorn::scene
