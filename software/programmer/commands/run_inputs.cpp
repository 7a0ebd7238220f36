// The inputs of a run, read and checked before any board is touched.
#include "commands/run_inputs.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "base/text_format.h"
#include "commands/command_output.h"
#include "platform/host.h"
#include "result/result.h"
#include "unit_ids/id_in_image.h"

#ifndef PROGRAMMER_VERSION
#error "PROGRAMMER_VERSION is the project's version; the build sets it"
#endif

namespace {

// `img` ready to stream, else its failure. Without `tell_steps` its steps stay off standard
// output, which then carries JSON alone.
result<void> open_image(const char* path, image& img, bool tell_steps) {
    img.file = open_image_file(path);
    if (img.file == nullptr) {
        return failure{-2, "ERROR: Unable to open binary image"};
    }
    if (tell_steps) {
        say(format("Reading file %s\n", path));
    }
    // A failed seek shows as the 32-bit failure value, as it always has.
    if (!image_length(img.file.get(), img.size)) {
        img.size = 0xFFFFFFFF;
    }
    if (img.size > MAX_IMAGE_SIZE) {
        return failure{
            -1, format("ERROR: Image is too big. It is %llu and the maximum supported size is %llu",
                       static_cast<unsigned long long>(img.size),
                       static_cast<unsigned long long>(MAX_IMAGE_SIZE))};
    }
    // Programming nothing would leave the board without a working image.
    if (img.size == 0) {
        return failure{-1, "ERROR: Image is empty"};
    }
    img.total_words = image_words(img.size);
    if (tell_steps) {
        say(format("Preparing to program %lu bytes\n",
                   static_cast<unsigned long>(img.total_words) * 4));
    }
    if (!rewind_image(img.file.get())) {
        return failure{-1, "ERROR: Unable to rewind input file"};
    }
    return {};
}

// The unit-ID file read, else its failure.
result<void> read_unit_ids(const std::string& path, run_inputs& inputs) {
    result<unit_id_file> file = read_unit_id_file(path);
    if (!file) {
        return file.error();
    }
    inputs.unit_ids = std::make_unique<unit_id_file>(std::move(file.value()));
    return {};
}

// The journal open, once the ID was found to fit in the image, its warnings said; else the
// failure.
result<void> open_journal(const stop_requests& stop, run_inputs& inputs) {
    const unit_id_file& file = *inputs.unit_ids;
    if (result<void> fits =
            check_id_fits(file.offset, file.ids.format().size, inputs.memory.file_bytes);
        !fits) {
        return fits;
    }
    result<opened_journal> opened = unit_id_journal::open(
        file, {host_name(), "programmer " PROGRAMMER_VERSION}, stop.interruptions());
    if (!opened) {
        return opened.error();
    }
    for (const std::string& warning : opened->warnings) {
        print_error(warning + "\n");
    }
    inputs.journal = std::move(opened->journal);
    return {};
}

}  // namespace

result<void> read_image(image& img, image_in_memory& memory) {
    const image_reading read = read_image_into_memory(img.file.get(), img.size, memory);
    img.file.reset();
    switch (read) {
        case image_reading::read:
            return {};
        case image_reading::changed:
            // Its hash and size would not be those of what the boards are sent.
            return failure{-1, "ERROR: The image file changed while it was read"};
        case image_reading::failed:
            break;
    }
    return failure{-1, "ERROR: Error reading image file. Programming might not be complete"};
}

result<void> prepare_run(const command_line& line, const stop_requests& stop, run_inputs& inputs) {
    if (line.slots_file) {
        result<slot_names> slots = read_slots(*line.slots_file);
        if (!slots) {
            return slots.error();
        }
        inputs.slots = std::move(slots.value());
    }
    if (line.unit_ids_file) {
        if (result<void> read = read_unit_ids(*line.unit_ids_file, inputs); !read) {
            return read;
        }
    }
    if (result<void> opened = open_image(line.image->c_str(), inputs.img, !line.json); !opened) {
        return opened;
    }
    // The hash must be known before a board is touched, a retry sends the image again, and each
    // board's unit ID is written into its own view of the image.
    inputs.in_memory = line.json || line.watch || line.sha256 || line.log_file || line.on_result ||
                       line.retries > 0 || line.unit_ids_file;
    if (inputs.in_memory) {
        if (result<void> read = read_image(inputs.img, inputs.memory); !read) {
            return read;
        }
    }
    if (line.sha256 && inputs.memory.sha256 != *line.sha256) {
        return failure{
            -1, "ERROR: Image SHA-256 is " + inputs.memory.sha256 + ", expected " + *line.sha256};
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
        result<std::unique_ptr<production_log>> log =
            production_log::open(*line.log_file, stop.interruptions(),
                                 line.watch ? "; the station takes no more boards" : "");
        if (!log) {
            return log.error();
        }
        inputs.log = std::move(log.value());
    }
    if (inputs.unit_ids) {
        return open_journal(stop, inputs);
    }
    return {};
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
    set.unit_ids = inputs.journal.get();
    set.memory = &inputs.memory;
    if (inputs.log) {
        set.record = [&log = *inputs.log](const log_record& record) { return log.record(record); };
    }
    return set;
}
