// A file of records that several programs may append to at once, such as a production log, whose
// finished records outlast a crash or a power cut.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class append_file {
public:
    // Opens the file by its UTF-8 path for appending, creating it when absent and keeping what it
    // holds. Other programs may read it and append to it meanwhile. Null when it cannot be opened,
    // with the platform's one-line `reason`.
    static std::unique_ptr<append_file> open(const std::string& utf8_path, std::string& reason);

    ~append_file();
    append_file(const append_file&) = delete;
    append_file& operator=(const append_file&) = delete;

    // Writes the whole record in one write at the end of the file, wherever others have taken it
    // meanwhile, and returns once the disk holds it: empty then, else the platform's reason.
    // Records appended from several threads never mix.
    std::string append(std::string_view record);

private:
    struct handle;
    explicit append_file(std::unique_ptr<handle> native);

    std::unique_ptr<handle> handle_;
    std::mutex lock_;
};
