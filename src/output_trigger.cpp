// Trigger output. Its log level is 0, so log records never reach it: a
// reader sees exactly one "1" per decoded transmission or report.
#include "output_trigger.h"

#include <cstdlib>

#include "logger.h"

namespace {
struct data_output_trigger {
    data_output output;
    FILE *file;
};

void data_output_trigger_print(data_output *output, data_record *)
{
    FILE *file = reinterpret_cast<data_output_trigger *>(output)->file;
    fputc('1', file);
    fflush(file);
}

void data_output_trigger_free(data_output *output)
{
    free(output);
}
} // namespace

data_output *data_output_trigger_create(FILE *file)
{
    auto *trigger = static_cast<data_output_trigger *>(calloc(1, sizeof(data_output_trigger)));
    if (!trigger) {
        low_memory_warning("calloc()", "data_output_trigger_create", __FILE__, 49);
        return nullptr;
    }
    trigger->output.output_print = data_output_trigger_print;
    trigger->output.output_free = data_output_trigger_free;
    trigger->file = file;
    return &trigger->output;
}
