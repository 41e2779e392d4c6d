// The classes and native functions the Earth-group modules (sky_scattering, earth, analytic_globe) bind when
// they load, kept once by short name: each module states only which names it binds, in its own order, and
// which of them it keeps.
#pragma once
#include <Python.h>

#include <span>

namespace vorn::scene::renderable::catalogue {

// A class bound by short name ("Vector3f"), size-checked and with its table fetched when it has one; `type`
// and `table` receive what the module uses.
struct Wanted {
  const char* name;
  PyTypeObject** type = nullptr;
  const void** table = nullptr;
};

// A native function bound by name with its exact signature text; `address` receives it when used.
struct WantedFunction {
  const char* name;
  void** address = nullptr;
};

// Each binds in the order given; -1 with an exception pending at the first failure.
int bind_classes(std::span<const Wanted> classes);
int bind_functions(std::span<const WantedFunction> functions);

}  // namespace vorn::scene::renderable::catalogue
