// The inputs of a run, read and checked before any board is touched.
#include "commands/run_inputs.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/text_format.h"
#include "commands/command_output.h"
#include "platform/host.h"

#ifndef PROGRAMMER_VERSION
#error "PROGRAMMER_VERSION is the project's version; the build sets it"
#endif

namespace {

// Returns 0 with `img` ready to stream, else the exit status after its message. Without
// `tell_steps` its steps stay off standard output, which then carries JSON alone.
int open_image(const char* path, image& img, bool tell_steps) {
    img.file = open_image_file(path);
    if (img.file == nullptr) {
        print_error("ERROR: Unable to open binary image\n");
        return -2;
    }
    if (tell_steps) {
        say(format("Reading file %s\n", path));
    }
    // A failed seek shows as the 32-bit failure value, as it always has.
    if (!image_length(img.file.get(), img.size)) {
        img.size = 0xFFFFFFFF;
    }
    if (img.size > MAX_IMAGE_SIZE) {
        print_error(
            format("ERROR: Image is too big. It is %llu and the maximum supported size is %llu\n",
                   static_cast<unsigned long long>(img.size),
                   static_cast<unsigned long long>(MAX_IMAGE_SIZE)));
        return -1;
    }
    // Programming nothing would leave the board without a working image.
    if (img.size == 0) {
        print_error("ERROR: Image is empty\n");
        return -1;
    }
    img.total_words = image_words(img.size);
    if (tell_steps) {
        say(format("Preparing to program %lu bytes\n",
                   static_cast<unsigned long>(img.total_words) * 4));
    }
    if (!rewind_image(img.file.get())) {
        print_error("ERROR: Unable to rewind input file\n");
        return -1;
    }
    return 0;
}

}  // namespace

int read_image(image& img, image_in_memory& memory) {
    const image_reading read = read_image_into_memory(img.file.get(), img.size, memory);
    img.file.reset();
    switch (read) {
        case image_reading::read:
            return 0;
        case image_reading::changed:
            // Its hash and size would not be those of what the boards are sent.
            print_error("ERROR: The image file changed while it was read\n");
            return -1;
        case image_reading::failed:
            break;
    }
    print_error("ERROR: Error reading image file. Programming might not be complete\n");
    return -1;
}

int prepare_run(const command_line& line, const stop_requests& stop, run_inputs& inputs) {
    if (line.slots_file) {
        if (const std::string error = read_slots(*line.slots_file, inputs.slots); !error.empty()) {
            print_error(error + "\n");
            return -2;
        }
    }
    if (const int status = open_image(line.image->c_str(), inputs.img, !line.json)) {
        return status;
    }
    // The hash must be known before a board is touched, and a retry sends the image again.
    inputs.in_memory = line.json || line.watch || line.sha256 || line.log_file || line.on_result ||
                       line.retries > 0;
    if (inputs.in_memory) {
        if (const int status = read_image(inputs.img, inputs.memory)) {
            return status;
        }
    }
    if (line.sha256 && inputs.memory.sha256 != *line.sha256) {
        print_error("ERROR: Image SHA-256 is " + inputs.memory.sha256 + ", expected " +
                    *line.sha256 + "\n");
        return -1;
    }
    // The result's command is told the record without a log too.
    if (line.log_file || line.on_result) {
        inputs.context = {*line.image,
                          inputs.memory.file_bytes,
                          inputs.memory.sha256,
                          line.batch.value_or(""),
                          "programmer " PROGRAMMER_VERSION,
                          host_name()};
    }
    if (line.log_file) {
        std::string message;
        inputs.log =
            production_log::open(*line.log_file, stop.interruptions(),
                                 line.watch ? "; the station takes no more boards" : "", message);
        if (inputs.log == nullptr) {
            print_error(message + "\n");
            return -2;
        }
    }
    return 0;
}

board_set set_of(const command_line& line, run_inputs& inputs, const stop_requests& stop) {
    board_set set;
    // A single run reads the image only once the board is ready for it.
    if (inputs.in_memory) {
        set.image = [&memory = inputs.memory] {
            return image_source{nullptr, memory.bytes.data(), memory.bytes.size()};
        };
    } else {
        set.image = [&inputs] { return image_source{std::move(inputs.img.file)}; };
    }
    set.options = {inputs.img.total_words, line.retries};
    set.time_limit = std::chrono::seconds(line.time_limit_s);
    set.interruptions = stop.interruptions();
    set.context = inputs.context;
    if (inputs.log) {
        set.record = [&log = *inputs.log](const log_record& record) -> result<void> {
            const std::string said = log.record(record);
            if (said.empty()) {
                return {};
            }
            return failure{-1, said.substr(0, said.size() - 1)};
        };
    }
    return set;
}
