// GL settings kept in the fields of a record, each with how GL gives it and how GL is made to hold a value,
// and lists of them that do the same to every setting of a record in one go: read GL into it, make GL hold it
// (all of it, or only what differs from another record), take over the settings of one record that differ
// between two others. The render-state settings (render_state_apply.cpp) and the settings a frame forces
// (frame_state.cpp) are such lists. Part of the context module.
#pragma once
#include <GL/glew.h>

#include <type_traits>

namespace vorn::opengl {

// The setting in record `r` that `Field` names: a data-member pointer, or a function giving a reference.
template <auto Field, class R>
constexpr auto& field_of(R& r) {
  if constexpr (std::is_member_object_pointer_v<decltype(Field)>) {
    return r.*Field;
  } else {
    return Field(r);
  }
}

// A setting that one GL call makes: `Read` gives it as GL holds it, `Set` makes GL hold a value.
template <auto Field, auto Read, auto Set>
struct Setting {
  template <class R>
  static void read(R& r) {
    field_of<Field>(r) = Read();
  }
  template <class R>
  static void set(const R& r) {
    Set(field_of<Field>(r));
  }
  // Makes GL hold `desired`, calling GL only when it differs from `applied`.
  template <class R>
  static void apply(const R& desired, const R& applied) {
    if (!(field_of<Field>(desired) == field_of<Field>(applied))) set(desired);
  }
  // `merged` takes `now`'s value where it differs from `left`'s.
  template <class R>
  static void keep_changed(R& merged, const R& now, const R& left) {
    if (!(field_of<Field>(now) == field_of<Field>(left))) field_of<Field>(merged) = field_of<Field>(now);
  }
  template <class V>
  static void put(const V& value) {
    Set(value);
  }
  template <class R, class V>
  static void assign(R& r, const V& value) {
    field_of<Field>(r) = value;
  }
  template <class R, class V>
  static bool holds(const R& r, const V& value) {
    return field_of<Field>(r) == value;
  }
};

template <GLenum capability>
constexpr auto read_capability = [] { return glIsEnabled(capability) ? 1 : 0; };
template <GLenum capability>
constexpr auto set_capability = [](auto on) { on ? glEnable(capability) : glDisable(capability); };

// A capability, on (non-zero) or off.
template <auto Field, GLenum capability>
using Switch = Setting<Field, read_capability<capability>, set_capability<capability>>;

// A list of settings (or of lists): each operation done to every one, in order.
template <class... Each>
struct SettingList {
  template <class R>
  static void read(R& r) {
    (Each::read(r), ...);
  }
  template <class R>
  static void set(const R& r) {
    (Each::set(r), ...);
  }
  template <class R>
  static void apply(const R& desired, const R& applied) {
    (Each::apply(desired, applied), ...);
  }
  template <class R>
  static void keep_changed(R& merged, const R& now, const R& left) {
    (Each::keep_changed(merged, now, left), ...);
  }
  // The operations of settings of a particular kind (taken from a render state, forced by a frame).
  template <class... A>
  static void take(A&&... arguments) {
    (Each::take(arguments...), ...);
  }
  template <class R>
  static void save(R& r, bool compatibility) {
    (Each::save(r, compatibility), ...);
  }
  template <class R>
  static void force(const R& saved, bool compatibility) {
    (Each::force(saved, compatibility), ...);
  }
  template <class R>
  static void restore(const R& saved, bool compatibility) {
    (Each::restore(saved, compatibility), ...);
  }
  template <class R>
  static void forced(R& r, bool compatibility) {
    (Each::forced(r, compatibility), ...);
  }
};

}  // namespace vorn::opengl
