// Trigger output: one "1" per record, for a process that reacts to every
// decoded transmission through a file or pipe.
#pragma once

#include <cstdio>

#include "data.h"

data_output *data_output_trigger_create(FILE *file);
