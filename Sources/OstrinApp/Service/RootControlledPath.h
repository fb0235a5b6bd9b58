#pragma once

#include "Service/ServiceProbes.h"

#include <string>

// True when no one but root can change what the absolute path leads to. The path is walked name by
// name as the kernel resolves it, following symbolic links; every folder looked in and the entry
// reached must be owned by root and writable by neither group nor others, except a root-owned sticky
// folder, in which others may add names but never replace one of root's; every symbolic link
// followed must be owned by root. A missing entry, a relative path or more than 40 links give false.
bool isRootControlledPath(const std::string& path, const ServiceProbes& probes);
