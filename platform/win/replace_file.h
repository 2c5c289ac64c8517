// Replacing a file's contents as one step: a crash or a kill at any moment leaves either the old contents or
// the new ones on disk, never a mixture.
#pragma once

#include <cstddef>

// Writes data to "<path>.new" with the permission bits of the file at path, flushes it to disk, renames it over
// the file and flushes the folder. path is a host path and must name an existing regular file: nothing is
// created where there was none. 1 on success; 0 on failure, when the file is left as it was and a "<path>.new"
// that was begun is removed.
int replaceFileContents(const char* path, const void* data, size_t size);
