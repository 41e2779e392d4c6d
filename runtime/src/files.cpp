#include "vorn/runtime/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vorn/runtime/ref.hpp"

namespace vorn {

namespace {
// Closes a descriptor until a FILE takes it over.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

void refuse_not_regular(PyObject* name) {
  Ref arguments = Ref::steal(Py_BuildValue("(isO)", EINVAL, "Not a regular file", name));
  if (arguments) PyErr_SetObject(PyExc_OSError, arguments.get());
}
}  // namespace

File open_regular_file(const char* encoded, PyObject* name, struct stat* status) {
  // Without O_NONBLOCK, opening a pipe waits for a writer; the descriptor is checked, not the name, so that
  // what is read is what was checked.
  Descriptor file{::open(encoded, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat found;
  if (file.fd < 0 || ::fstat(file.fd, &found) < 0) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  if (S_ISDIR(found.st_mode)) {
    errno = EISDIR;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  if (!S_ISREG(found.st_mode)) {
    refuse_not_regular(name);
    return nullptr;
  }
  const int flags = ::fcntl(file.fd, F_GETFL);
  File stream(flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? nullptr : ::fdopen(file.fd, "rb"));
  if (!stream) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  file.fd = -1;
  if (status) *status = found;
  return stream;
}

}  // namespace vorn
