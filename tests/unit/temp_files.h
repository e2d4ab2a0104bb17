// Scratch folders and whole-file reads for the tests that touch the disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// An empty path under the system's temporary folder, named after the test
// that asks and the run's seed, so that tests and runs never share one.
inline std::filesystem::path fresh_folder(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    auto p = std::filesystem::temp_directory_path() /
             ("tavolin-" + owner + "-" + name + "-" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(p);
    return p;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
