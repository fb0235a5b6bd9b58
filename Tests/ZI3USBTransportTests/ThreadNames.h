#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Whether a thread of this process carries `name`, as the kernel keeps it (at most 15 characters).
inline bool threadIsRunning(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName == name) {
            return true;
        }
    }
    return false;
}
