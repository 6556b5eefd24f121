// Stream outputs: key-value console layout, JSON lines and CSV.
#pragma once

#include <cstdio>

#include "data.h"

data_output *data_output_json_create(int log_level, FILE *file);
data_output *data_output_kv_create(int log_level, FILE *file);
data_output *data_output_csv_create(int log_level, FILE *file);
