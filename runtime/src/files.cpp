#include "vorn/runtime/files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Opens `path` in one call that follows no link, where the kernel has the call. False when a link on the path
// (or the want of the call: a kernel without it, a filter refusing it) stopped it, for the caller to look
// further; else `opened` holds the file, or nothing with the error pending.
bool opened_through_no_link(const char* path, PyObject* name, struct stat* status, File& opened) {
  open_how direct{};
  direct.flags = read_flags | O_NOFOLLOW;
  direct.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  Descriptor file(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &direct, sizeof direct)));
  const int error = errno;
  if (file.fd < 0 && (error == ELOOP || error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG)) {
    return false;
  }
  opened = stream_of_regular(file, name, status);
  return true;
}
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
  if (File file; opened_through_no_link(path, name, status, file)) return file;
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

// The folders of the package's data as vorn.resource names them now, encoded and without trailing slashes: the
// data folder, the shader folder and the texture folder, empty where one is no str. False with an error.
bool data_folders(std::array<std::string, 3>& folders) {
  Ref resource = Ref::steal(PyImport_ImportModule("vorn.resource"));
  if (!resource) return false;
  auto folder = folders.begin();
  for (const char* attribute : {"_DATA", "_SHADERS", "_TEXTURES"}) {
    Ref named = Ref::steal(PyObject_GetAttrString(resource.get(), attribute));
    if (!named) return false;
    if (PyUnicode_Check(named.get())) {
      Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(named.get()));
      if (!encoded) return false;
      std::string_view name(PyBytes_AS_STRING(encoded.get()),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
      while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
      folder->assign(name);
    }
    ++folder;
  }
  return true;
}

// Whether `path` is `folder` or lies below it, by name.
bool at_or_below(std::string_view path, std::string_view folder) {
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Whether `path` names each part plainly: none empty, "." or ".." (the root's slash aside).
bool named_plainly(std::string_view path) {
  for (std::string_view rest = path.substr(path.starts_with('/') ? 1 : 0);;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// Whether the folder `path` is reached through no link at all: one call, where the kernel has it.
bool reached_through_no_link(const char* path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const Descriptor folder(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how)));
  return folder.fd >= 0;
}

// The real path of `folder`: itself when it is absolute, named plainly and reached through no link, else as
// realpath resolves it. Empty when it cannot be resolved, and for the root, in which nothing lies alone.
std::string real_path(const std::string& folder) {
  if (folder.size() > 1 && folder[0] == '/' && named_plainly(folder) && reached_through_no_link(folder.c_str())) {
    return folder;
  }
  char resolved[PATH_MAX];
  if (folder.empty() || !::realpath(folder.c_str(), resolved) || std::strcmp(resolved, "/") == 0) return {};
  return resolved;
}

// The real paths of the data folders named in `folders`.
std::vector<std::string> real_data_folders(const std::array<std::string, 3>& folders) {
  std::vector<std::string> real;
  for (const std::string& folder : folders) {
    if (std::string resolved = real_path(folder); !resolved.empty()) real.push_back(std::move(resolved));
  }
  return real;
}

// The outermost of `folders` that holds `path`: the shortest, as nested folders are. Empty when none does.
std::string_view outermost_holding(std::string_view path, const std::vector<std::string>& folders) {
  std::string_view holding;
  for (const std::string& folder : folders) {
    if (at_or_below(path, folder) && (holding.empty() || folder.size() < holding.size())) holding = folder;
  }
  return holding;
}

// Where a path enters the package's data: the data folder it enters (its real path) and the file's path from
// that folder on, the folder first.
struct DataEntry {
  std::string folder;
  std::string through;
};

// Whether `path` enters one of `real_folders` (real paths) on its way to its file: a folder it names (".."
// aside), or the folder that holds the file, resolved as opening the path resolves it (links followed, ".."
// from where a link led), lies in one. So a relative path, or one through a link to a data folder or into it,
// enters it as the folder's own path does. The walk stops where the path leads to no folder: opening it then
// fails as it would.
bool enters_data_folder(const char* path, const std::vector<std::string>& real_folders, DataEntry& entry) {
  char resolved[PATH_MAX];
  std::string real;  // the folder reached, "" for the root
  if (path[0] != '/') {
    if (!::getcwd(resolved, sizeof resolved)) return false;
    if (std::strcmp(resolved, "/") != 0) real = resolved;
  }
  const auto entered = [&](std::string_view rest) {
    const std::string_view folder = outermost_holding(real, real_folders);
    if (folder.empty()) return false;
    entry.folder = folder;
    entry.through = real;
    entry.through.append(1, '/').append(rest);
    return true;
  };
  // Named plainly and reached through no link, the path is its own real path, and the folder holding the file
  // the deepest it names: the one to look at.
  std::string whole = path[0] == '/' ? std::string(path) : real + '/' + path;
  if (named_plainly(whole)) {
    const auto last = whole.rfind('/');
    whole[last] = '\0';
    if (last == 0 || reached_through_no_link(whole.c_str())) {
      real.assign(whole, 0, last);
      return entered(std::string_view(whole).substr(last + 1));
    }
  }
  for (std::string_view rest = path;;) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {  // the file, in the folder reached
      return !rest.empty() && rest != "." && rest != ".." && entered(rest);
    }
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash);
    if (part == ".") continue;
    if (part == "..") {
      real.resize(std::min(real.size(), real.rfind('/')));
      continue;
    }
    std::string next = real;
    next.append(1, '/').append(part);
    struct stat found;
    if (::lstat(next.c_str(), &found) < 0) return false;
    if (S_ISLNK(found.st_mode)) {
      if (!::realpath(next.c_str(), resolved)) return false;
      next = std::strcmp(resolved, "/") == 0 ? "" : resolved;
    } else if (!S_ISDIR(found.st_mode)) {
      return false;
    }
    real = std::move(next);
    if (entered(rest.substr(1))) return true;
  }
}

}  // namespace

File open_data_file(const char* path, PyObject* name, struct stat* status) {
  // A path named plainly that holds no link at all leads where it reads, in the data or not: nothing on it can
  // lead out of a folder it names. One call, where the kernel can tell; a link anywhere takes the look below.
  if (File file; named_plainly(path) && opened_through_no_link(path, name, status, file)) return file;
  std::array<std::string, 3> folders;
  if (!data_folders(folders)) return nullptr;
  // The innermost data folder the path names as vorn.resource gives it, or else the real data folder it enters
  // and the path through that: through no link below it, the file lies inside.
  const std::size_t length = std::strlen(path);
  std::size_t named = 0;
  for (const std::string& folder : folders) {
    if (!folder.empty() && length > folder.size() + 1 && at_or_below(path, folder)) {
      named = std::max(named, folder.size());
    }
  }
  std::vector<std::string> real_folders;
  if (named != 0) {
    if (File file = open_regular_file_below(path, named, name, status)) return file;
    real_folders = real_data_folders(folders);
  } else {
    real_folders = real_data_folders(folders);
    DataEntry entry;
    if (!enters_data_folder(path, real_folders, entry)) return open_regular_file(path, name, status);
    if (File file = open_regular_file_below(entry.through.c_str(), entry.folder.size(), name, status)) return file;
  }
  PyErr_Clear();
  // A link below the folder (or no file): every link followed once, the file kept only while it lies inside a
  // data folder resolved likewise, and then opened along the resolved path through no link below that folder,
  // so that a link put in place since the resolution is refused rather than followed.
  char real[PATH_MAX];
  if (!::realpath(path, real)) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    return nullptr;
  }
  const std::string_view holding = outermost_holding(real, real_folders);
  if (holding.empty() || holding.size() == std::strlen(real)) {
    PyErr_Format(PyExc_ValueError, "data file %R leads out of the data folder", name);
    return nullptr;
  }
  return open_regular_file_below(real, holding.size(), name, status);
}

}  // namespace vorn
