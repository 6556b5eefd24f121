// MQTT output: publishes decoded records to a broker, each field on its own
// topic ("devices"), whole records as JSON ("events"), and records without a
// model as JSON ("states"); optionally Home Assistant discovery configurations.
#pragma once

#include <string>

#include "data.h"

struct net_mgr;

// `param` is the whole -F argument ("mqtt[s][:[//]host[:port]][,option...]"),
// `dev_query` the receiver selection (may be null), used for the client id.
// Invalid options end the program with status 1.
data_output *data_output_mqtt_create(net_mgr *mgr, char *param, const char *dev_query);

// Appends to `topic` the template `format` filled from the record:
// "[/model]" writes "/" and the record's model, "[/channel:0]" its channel or
// the default "0", "[hostname]" the host name. An unusable template ends the
// program with status 1.
void expand_topic(std::string &topic, const char *format, data_record *data, const char *hostname);
