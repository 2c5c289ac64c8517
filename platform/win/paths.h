// The one path function: turns a Windows-style path from scripts or data into a host path.
// "\" is a separator as "/" is; a drive-letter path ("c:\framrate.txt") is taken relative to the game folder
// (the working directory); and where a component does not exist under its exact name, the first entry of its
// folder whose name matches without regard to case is used instead.
#pragma once

#include <cstddef>
#include <string>

std::string resolveGamePath(const char* path);
