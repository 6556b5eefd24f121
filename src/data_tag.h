// Data tags (-K): an element added to every decoded record, either a fixed
// text (or the input file's path or name) or the latest line that a TCP
// service such as gpsd sent, optionally cut down to chosen JSON members.
#pragma once

#include "data.h"
#include "list.h"

struct net_mgr;
struct data_tag;

// Parses one -K argument; the tag keeps pointers into `param`, which must
// live as long as the tag. A client tag connects through `mgr`. Invalid
// options end the program with status 1.
data_tag *data_tag_create(char *param, net_mgr *mgr);
void data_tag_free(data_tag *tag);

// Returns the record with the tag's element added: fixed tags in front,
// client tags at the end. `input_name` is the input file path or null.
data_record *data_tag_apply(data_tag *tag, data_record *data, const char *input_name);

// Appends the keys the tag adds to `fields`: its key, or, for a tag that
// spreads JSON members over the record, the member names.
void data_tag_output_fields(data_tag *tag, ptr_list *fields);

// Appends, as string elements, the members of the JSON object `json` whose
// names are listed in the null-terminated `filter`.
data_record *append_filtered_json(data_record *data, const char *json, const char *const *filter);
