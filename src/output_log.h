// Log output: the program's own messages as one plain line each.
#pragma once

#include <cstdio>

#include "data.h"

data_output *data_output_log_create(int log_level, FILE *file);
