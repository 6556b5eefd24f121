// A data output that keeps every record it is given as one compact JSON
// line, for tests that look at what reaches the outputs.
#pragma once

#include <string>
#include <vector>

#include "data.h"

struct capture_output {
    data_output output; // first, so the output pointer is the capture's
    std::vector<std::string> lines;
};

inline void capture_print(data_output *output, data_record *data)
{
    char buf[2048];
    data_print_jsons(data, buf, sizeof(buf));
    reinterpret_cast<capture_output *>(output)->lines.push_back(buf);
}
