// vorn.opengl.glsl.uniform: the uniforms of a linked program's default block. Assigning `value` converts
// the value and writes it to the program with glProgramUniform*, so it is in force at the program's next
// draw whether or not the program is current.
//
// What a Program must do: for each active default-block uniform call the exported
// create_uniform_from_type(name, location, gl_type, 0), then set the result's `program_id` member to the
// program's GL name (UniformObject::program_id; also the host property `program_id`). A value assigned
// while `program_id` is 0 is kept and written by `clean()` once the program is known. A location of
// 4294967295 (GL's -1) marks an inactive uniform: values are converted and kept, nothing is written.
//
// Values: FloatUniform and IntUniform take host numbers; Vec2/3/4Uniform an object with numeric
// attributes x, y (z, w) or a sequence of 2 (3, 4) numbers; Mat4Uniform a sequence of 16 numbers in
// column-major order. None leaves the uniform unchanged. The base Uniform (GL types without a class of
// their own) refuses values with TypeError.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include "vorn/runtime/names.hpp"

namespace vorn::opengl::glsl {

struct UniformObject;

struct UniformTable {
  PyObject* (*clean)(UniformObject* self, int skip_override);                       // slot 0
  PyObject* (*set_value)(UniformObject* self, PyObject* value, int skip_override);  // slot 1
  PyObject* (*get_value)(UniformObject* self, int skip_override);                   // slot 2
};

// Uniform(name, location, gl_type); the subclasses take the same arguments and share the table layout.
struct UniformObject {
  PyObject_HEAD
  const UniformTable* table;
  PyObject* name;      // str
  GLuint location;     // 4294967295: inactive, writes are not sent
  GLenum gl_type;
  GLuint program_id;   // set by the Program; 0 until then
  bool pending;        // a value waits for program_id
  bool written;        // the kept value was written to program_id (cleared when program_id changes)
};

struct FloatUniformObject : UniformObject {
  GLfloat value;
};
struct IntUniformObject : UniformObject {
  GLint value;
};
struct Vec2UniformObject : UniformObject {
  GLfloat value[2];
};
struct Vec3UniformObject : UniformObject {
  GLfloat value[3];
};
struct Vec4UniformObject : UniformObject {
  GLfloat value[4];
};
struct Mat4UniformObject : UniformObject {
  GLfloat value[16];  // column-major
};

// Exported as "create_uniform_from_type": a new uniform of the class suited to `gl_type` (samplers and
// bools take IntUniform). New reference, or null with an exception pending.
using CreateUniformFromType = PyObject* (*)(PyObject* name, GLuint location, GLenum gl_type, int skip_override);

// The values of programs that several Programs share. Each sharer has uniforms of its own writing to one GL
// program, so the program holds whichever value was written last. The uniform module notes, per location of
// such a program, what wrote it last; a Program made current writes back the values of its own uniforms
// that another one overwrote since, and where its uniforms were never assigned and another's value stands,
// the value it set through a uniform map it has replaced, else the program's value at link time. A
// LinkedValues record holds such values of one shared program: its values at link time, or a Program's own.
struct LinkedValues;

// Exported as "track_uniform_writes": starts noting the writes to `program`, just linked, and reads its
// values at link time at the locations of the uniforms of the dict `uniforms`. One record per shared
// program, given back to untrack_uniform_writes; null when out of memory, with nothing pending.
using TrackUniformWrites = LinkedValues* (*)(GLuint program, PyObject* uniforms, int skip_override);
// Exported as "untrack_uniform_writes": ends what track_uniform_writes began and frees its record (or
// frees a record of carry_uniform_values).
using UntrackUniformWrites = void (*)(LinkedValues* linked, int skip_override);
// Exported as "carry_uniform_values": before a Program's uniform map `uniforms` is made again, a record of
// its values: those of `values` (its values at link time, or the record carried from an earlier map), with
// what its uniforms set over them. Null when they set nothing (or out of memory, with nothing pending).
using CarryUniformValues = LinkedValues* (*)(const LinkedValues* values, PyObject* uniforms, int skip_override);
// Exported as "restore_uniform_values": on making the program current, writes again to it the value of
// every uniform in the dict `uniforms` that wrote to it and whose location another wrote since, and the
// value `linked` holds where a uniform that never wrote finds another's value. Makes GL calls; cannot fail.
using RestoreUniformValues = void (*)(const LinkedValues* linked, PyObject* uniforms, int skip_override);

// Values across the contexts of a share group: a context takes in a change of a program's values made in
// another only when it makes the program current anew, which making current the program that already is
// current is not on every driver.
//
// Exported as "refresh_uniform_values": `program`, just made current, of a Program whose map is `uniforms`,
// is made current anew where its values changed in another context since the package last made it current
// in this one (while it may have stayed current here), so that the next draw uses them. Nothing else costs
// more than one glGetString. Makes GL calls; cannot fail.
using RefreshUniformValues = void (*)(GLuint program, PyObject* uniforms, int skip_override);

}  // namespace vorn::opengl::glsl
