// The inputs of a run of boards or of a station, read and checked before any board is touched:
// the sockets' names, the image and the log, and what every board of the run shares.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image_file.h"
#include "image/image_memory.h"
#include "options.h"
#include "record/production_log.h"
#include "report/board_label.h"
#include "result/result.h"
#include "runs/board_runs.h"
#include "sockets/board_choice.h"
#include "sockets/slots.h"
#include "stopping/stop_requests.h"
#include "unit_ids/id_file.h"
#include "unit_ids/unit_id_journal.h"

struct image {
    image_file file;
    uint64_t size = 0;
    uint32_t total_words = 0;
};

// What every run needs before it touches a board: the sockets' names, the image, and the log.
struct run_inputs {
    slot_names slots;
    image img;
    image_in_memory memory;
    bool in_memory = false;
    std::unique_ptr<production_log> log;
    log_context context;  // what each board's record says of the image and the station
    std::unique_ptr<unit_id_file> unit_ids;    // with --unit-ids
    std::unique_ptr<unit_id_journal> journal;  // its journal, open for the whole run
};

// The image read into memory, else its failure.
result<void> read_image(image& img, image_in_memory& memory);

// `inputs` ready, else the failure that stops the run here: a wrong slot file, a log that cannot
// be written, an image that cannot be read or is not the one pinned, a wrong unit-ID file or a
// journal that cannot be used.
result<void> prepare_run(const command_line& line, const stop_requests& stop, run_inputs& inputs);

// What the boards of a run and of a station share.
board_set set_of(const command_line& line, run_inputs& inputs, const stop_requests& stop);
