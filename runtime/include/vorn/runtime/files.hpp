// Files read on paths from Python.
#pragma once
#include <Python.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace vorn {

struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Opens the file `encoded` (a file-system path, which messages name as `name`) to read it in binary. Only a
// regular file is opened: a folder, a pipe or a device is refused at once, without waiting for a writer or
// reading without end. `status`, when given, receives what was found of the file opened (its size, its
// identity). Null with OSError pending (IsADirectoryError for a folder).
File open_regular_file(const char* encoded, PyObject* name, struct stat* status = nullptr);

// Opens the file `path` as open_regular_file does, if it lies inside the folder named by its first
// `folder_length` bytes: the rest (names joined by '/', none empty, "." or "..") is followed through no link,
// while links on the way to the folder are. What is opened then lies inside the folder, whatever has been put
// in place of what was there. A link below the folder fails with ENOTDIR (a folder's) or ELOOP (the file's).
File open_regular_file_below(const char* path, std::size_t folder_length, PyObject* name,
                             struct stat* status = nullptr);

// Opens `path` as open_regular_file does; when it lies in the package's data, only inside the data folder
// (vorn.resource's, or its shader or texture folder where that is set apart from it): through no link below
// it, or else along the path with every link resolved, if that stays inside the folder resolved likewise, again
// through no link below it. The path lies in the data when it names the folder as vorn.resource gives it, or
// when a folder it names, or the folder holding the file, resolved as opening the path resolves it, lies in the
// folder's real path: a relative path, or one through a link to the folder or into it, is held like the
// folder's own. A path holding no link, "." or ".." is opened as it reads, in the data or not. The check and the
// open are one step: a link put in place of a file or folder below the folder at any moment is refused
// (ValueError "leads out of the data folder", or OSError), never followed out.
File open_data_file(const char* path, PyObject* name, struct stat* status = nullptr);

}  // namespace vorn
