#pragma once
// A fresh folder per test under the system's temporary folder.

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

inline std::filesystem::path fresh_test_dir(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path()
        / ("orven-startup-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
