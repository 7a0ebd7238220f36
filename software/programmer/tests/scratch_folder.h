// A fresh folder for one test's files, and UTF-8 paths in it as the program's file calls take them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

// The path that `utf8` names, whatever the platform's narrow code page.
inline std::filesystem::path path_of_utf8(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

class scratch_folder {
public:
    // Named after the running test and a random number, since several builds' tests may run at
    // once; removed with everything in it at the end.
    scratch_folder()
        : folder_(std::filesystem::temp_directory_path() /
                  (std::string(
                       ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                   "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                   std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(folder_);
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // The UTF-8 path of `name` (UTF-8) in the folder.
    std::string path(std::string_view name) const {
        const std::u8string text = (folder_ / path_of_utf8(name)).u8string();
        return std::string(text.begin(), text.end());
    }

    void write(std::string_view name, std::string_view content) const {
        std::ofstream(folder_ / path_of_utf8(name), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }

    std::string read(std::string_view name) const {
        std::ifstream file(folder_ / path_of_utf8(name), std::ios::binary);
        std::string content;
        char piece[4096];
        while (file.read(piece, sizeof piece) || file.gcount() > 0) {
            content.append(piece, static_cast<size_t>(file.gcount()));
        }
        return content;
    }

private:
    std::filesystem::path folder_;
};
