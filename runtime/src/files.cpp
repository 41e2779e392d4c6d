#include "vorn/runtime/files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "vorn/runtime/ref.hpp"

namespace vorn {

namespace {
// Closes a descriptor until a FILE takes it over.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

void refuse_not_regular(PyObject* name) {
  Ref arguments = Ref::steal(Py_BuildValue("(isO)", EINVAL, "Not a regular file", name));
  if (arguments) PyErr_SetObject(PyExc_OSError, arguments.get());
}

// The stream of `file`, a descriptor just opened with O_NONBLOCK, when it is a regular file. The descriptor
// is checked, not a name, so that what is read is what was checked.
File stream_of_regular(Descriptor& file, PyObject* name, struct stat* status) {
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

// Without O_NONBLOCK, opening a pipe waits for a writer.
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
}  // namespace

File open_regular_file(const char* encoded, PyObject* name, struct stat* status) {
  Descriptor file(::open(encoded, read_flags));
  return stream_of_regular(file, name, status);
}

File open_regular_file_below(const char* path, std::size_t folder_length, PyObject* name, struct stat* status) {
  const auto refuse = [name](int error) -> File {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  };
  const std::string_view whole(path);
  if (folder_length == 0 || folder_length >= PATH_MAX || folder_length + 1 >= whole.size() ||
      whole[folder_length] != '/') {
    return refuse(EINVAL);
  }
  const std::string_view relative = whole.substr(folder_length + 1);
  for (std::string_view rest = relative;;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return refuse(EINVAL);
    if (part.size() > NAME_MAX) return refuse(ENAMETOOLONG);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // One call, where the kernel can see that the path holds no link at all: the file is then where its
  // parts name it. A link anywhere (or a kernel without the call) takes the walk below.
  open_how direct{};
  direct.flags = read_flags | O_NOFOLLOW;
  direct.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  {
    Descriptor file(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &direct, sizeof direct)));
    if (file.fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG)) {
      return stream_of_regular(file, name, status);
    }
  }
  // The folder as its path leads to it, links followed, then each part below it, following none.
  char part[PATH_MAX];
  whole.copy(part, folder_length);
  part[folder_length] = '\0';
  Descriptor at(::open(part, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.fd < 0) return refuse(errno);
  for (std::string_view rest = relative;;) {
    const auto slash = rest.find('/');
    const std::string_view next = rest.substr(0, slash);
    next.copy(part, next.size());
    part[next.size()] = '\0';
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
    // A link is opened as itself, which is no folder: the walk ends there.
    Descriptor below(::openat(at.fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.fd < 0) return refuse(errno);
    std::swap(at.fd, below.fd);
  }
  Descriptor file(::openat(at.fd, part, read_flags | O_NOFOLLOW));
  return stream_of_regular(file, name, status);
}

namespace {

// The length in `path` of the folder of the package's data that holds it by name (the shader or the texture
// folder before the data folder as a whole, as vorn.resource names them now): 0 when none does, -1 with an
// error.
Py_ssize_t data_folder_length(std::string_view path) {
  Ref resource = Ref::steal(PyImport_ImportModule("vorn.resource"));
  if (!resource) return -1;
  for (const char* attribute : {"_SHADERS", "_TEXTURES", "_DATA"}) {
    Ref folder = Ref::steal(PyObject_GetAttrString(resource.get(), attribute));
    if (!folder) return -1;
    if (!PyUnicode_Check(folder.get())) continue;
    Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(folder.get()));
    if (!encoded) return -1;
    std::string_view name(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (!name.empty() && path.size() > name.size() + 1 && path.substr(0, name.size()) == name &&
        path[name.size()] == '/') {
      return static_cast<Py_ssize_t>(name.size());
    }
  }
  return 0;
}

}  // namespace

File open_data_file(const char* path, PyObject* name, struct stat* status) {
  const std::string_view whole(path);
  const Py_ssize_t folder_length = data_folder_length(whole);
  if (folder_length < 0) return nullptr;
  if (folder_length == 0) return open_regular_file(path, name, status);
  if (File file = open_regular_file_below(path, static_cast<std::size_t>(folder_length), name, status)) return file;
  PyErr_Clear();
  // A link below the folder (or no file): every link followed once, the file kept only while it lies inside
  // the folder resolved likewise, and then opened along the resolved path through no link below that folder,
  // so that a link put in place since the resolution is refused rather than followed.
  char folder[PATH_MAX], real_folder[PATH_MAX], real[PATH_MAX];
  if (static_cast<std::size_t>(folder_length) >= sizeof folder) {
    errno = ENAMETOOLONG;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  whole.copy(folder, static_cast<std::size_t>(folder_length));
  folder[folder_length] = '\0';
  if (!::realpath(folder, real_folder) || !::realpath(path, real)) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  const std::size_t real_length = std::strlen(real_folder);
  if (std::strncmp(real, real_folder, real_length) != 0 || real[real_length] != '/') {
    PyErr_Format(PyExc_ValueError, "data file %R leads out of the data folder", name);
    return nullptr;
  }
  return open_regular_file_below(real, real_length, name, status);
}

}  // namespace vorn
