// MQTT output. The client library works on its own socket and never gets a
// thread: the network manager's poll reads, writes and keeps the connection
// alive through it. Messages wait in a bounded queue while the broker is
// away and go out in order once it is back; only a small window of them is
// handed to the library at a time, so memory stays bounded on a slow broker.
#include "output_mqtt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mosquitto.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "logger.h"
#include "net_client.h"
#include "optparse.h"
#include "util.h"

namespace {
// The broker sees a ping after this many idle seconds, as MQTT clients
// commonly default to.
constexpr int KEEPALIVE_S = 60;
// Messages kept while the broker is away: whichever limit comes first.
constexpr size_t QUEUE_MAX_MESSAGES = 10000;
constexpr size_t QUEUE_MAX_BYTES = 8 * 1024 * 1024;
// Messages handed to the library and not yet sent (QoS 0) or acknowledged.
constexpr size_t INFLIGHT_MAX = 100;
// A failed connect is tried again after this pause, not on every poll.
constexpr auto RETRY_DELAY = std::chrono::seconds(1);
// Devices remembered for discovery; past this the set starts over, which
// only repeats retained configurations.
constexpr size_t DISCOVERY_MAX_DEVICES = 10000;

using clock = std::chrono::steady_clock;

struct mqtt_message {
    std::string topic;
    std::string payload;
    bool retain;
    int mid; // the library's id once handed over
};

enum class link_state {
    IDLE,       // no socket; the next attempt is due at `next_attempt`
    CONNECTING, // TCP connect in progress
    TCP_UP,     // connected, waiting for the broker's CONNACK
    ONLINE,     // the broker accepted the session
};

struct mqtt_client {
    mosquitto *mosq = nullptr;
    std::string host;
    int port = 0;
    std::string address; // "host:port", "[host]:port" for IPv6
    std::string client_id;
    int qos = 0;
    bool retain = false;
    link_state state = link_state::IDLE;
    int last_conn_status = 0;  // 0 after a successful connect
    bool session_ok = false;   // the last connection was accepted by the broker
    clock::time_point next_attempt;
    std::deque<mqtt_message> queue; // not yet handed to the library
    size_t queue_bytes = 0;
    std::deque<mqtt_message> inflight; // handed over, in publish order
    unsigned long dropped = 0;          // during the current outage
    int last_publish_error = 0;
    int last_connack = 0;     // the broker's last refusal, logged once
    size_t returned = 0;      // messages a lost link gave back to the queue front
    std::vector<int> done_early; // finished inside the publish call
};

size_t message_bytes(mqtt_message const &msg)
{
    return msg.topic.size() + msg.payload.size();
}

struct mqtt_discovery {
    bool enabled = false;
    std::string prefix;
    int expire_after = 0;
    std::set<std::string> devices_seen;
};

struct mqtt_state {
    net_mgr *mgr = nullptr;
    mqtt_client client;
    std::string hostname;
    std::string devices; // topic templates; empty when the style is off
    std::string events;
    std::string states;
    std::string topic; // the topic being built while a record is published
    mqtt_discovery discovery;
};

struct data_output_mqtt {
    data_output output;
    mqtt_state *state;
};

mqtt_state *state_of(data_output *output)
{
    return reinterpret_cast<data_output_mqtt *>(output)->state;
}

// --- connection -----------------------------------------------------------------

// The library writes with plain write(2): a broker that reset the connection
// must not end the program by SIGPIPE. The signal is held while the library
// works and a pending one that its writes raised is taken back.
class sigpipe_guard {
public:
    sigpipe_guard()
    {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~sigpipe_guard()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE)) {
            timespec zero = {};
            sigtimedwait(&pipe_set_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    sigpipe_guard(sigpipe_guard const &) = delete;
    sigpipe_guard &operator=(sigpipe_guard const &) = delete;

private:
    sigset_t pipe_set_;
    sigset_t old_mask_;
    bool was_pending_;
};

void connect_error(mqtt_client *c, int status, const char *text)
{
    if (status != c->last_conn_status) {
        print_logf(LOG_WARNING, "MQTT", "MQTT connect error: %s", text);
        c->last_conn_status = status;
    }
    c->state = link_state::IDLE;
    c->next_attempt = clock::now() + RETRY_DELAY;
}

// Starts a connection without waiting for it. Only a host name makes the
// library's address lookup wait; numeric addresses never do. Returns false
// when the library refuses the attempt itself (bad host or port, no memory).
bool start_connect(mqtt_client *c)
{
    sigpipe_guard guard;
    errno = 0;
    int rc = mosquitto_connect_async(c->mosq, c->host.c_str(), c->port, KEEPALIVE_S);
    if (rc == MOSQ_ERR_SUCCESS) {
        c->state = link_state::CONNECTING;
        return true;
    }
    if (rc == MOSQ_ERR_ERRNO) {
        int err = errno ? errno : ECONNREFUSED;
        connect_error(c, err, strerror(err));
        return true;
    }
    if (rc == MOSQ_ERR_EAI) {
        connect_error(c, -rc, mosquitto_strerror(rc));
        return true;
    }
    c->state = link_state::IDLE;
    c->next_attempt = clock::now() + RETRY_DELAY;
    return false;
}

void on_connect(mosquitto *, void *obj, int rc)
{
    auto *c = static_cast<mqtt_client *>(obj);
    if (!c) {
        return;
    }
    if (rc) {
        // a refusal (bad credentials, say) repeats with every attempt: said once
        if (rc != c->last_connack) {
            print_logf(LOG_WARNING, "MQTT", "MQTT Connection error: %u", static_cast<unsigned>(rc));
            c->last_connack = rc;
        }
        return; // the broker closes the connection
    }
    c->last_connack = 0;
    print_log(LOG_NOTICE, "MQTT", "MQTT Connection established.");
    c->state = link_state::ONLINE;
    c->session_ok = true;
    if (c->dropped) {
        print_logf(LOG_WARNING, "MQTT", "MQTT queue was full while the broker was away: %lu oldest messages dropped",
                c->dropped);
        c->dropped = 0;
    }
}

void on_disconnect(mosquitto *, void *obj, int)
{
    auto *c = static_cast<mqtt_client *>(obj);
    if (!c) {
        return;
    }
    bool was_connecting = c->state == link_state::CONNECTING;
    if (!was_connecting && c->last_conn_status == 0 && c->last_connack == 0) {
        print_log(LOG_WARNING, "MQTT", "MQTT Connection failed...");
    }
    // QoS 0 messages the library had not written yet are gone with the
    // socket; they go back in front of the queue. Acknowledged kinds stay
    // with the session, which the library resends on reconnect.
    if (c->qos == 0) {
        c->returned = c->inflight.size();
        while (!c->inflight.empty()) {
            c->queue_bytes += message_bytes(c->inflight.back());
            c->queue.push_front(std::move(c->inflight.back()));
            c->inflight.pop_back();
        }
    }
    c->state = link_state::IDLE;
    // a session that worked is resumed at once; a broker that refuses or
    // drops every attempt is asked again after a pause
    c->next_attempt = c->session_ok && !was_connecting ? clock::now() : clock::now() + RETRY_DELAY;
    c->session_ok = false;
}

void on_publish(mosquitto *, void *obj, int mid)
{
    auto *c = static_cast<mqtt_client *>(obj);
    if (!c) {
        return;
    }
    for (auto it = c->inflight.begin(); it != c->inflight.end(); ++it) {
        if (it->mid == mid) {
            c->inflight.erase(it);
            return;
        }
    }
    c->done_early.push_back(mid); // finished before its publish call returned
}

void on_message(mosquitto *, void *, const mosquitto_message *msg)
{
    print_logf(LOG_NOTICE, "MQTT", "MQTT Incoming message %s: %.*s", msg->topic, msg->payloadlen,
            static_cast<const char *>(msg->payload));
}

// Back into the queue behind the messages a lost connection returned.
void requeue(mqtt_client *c, mqtt_message &&msg)
{
    c->queue_bytes += message_bytes(msg);
    c->queue.insert(c->queue.begin() + static_cast<std::ptrdiff_t>(std::min(c->returned, c->queue.size())),
            std::move(msg));
}

// Hands queued messages to the library while the window has room.
int send_queued(mqtt_client *c)
{
    sigpipe_guard guard;
    int sent = 0;
    while (c->state == link_state::ONLINE && !c->queue.empty() && c->inflight.size() < INFLIGHT_MAX) {
        mqtt_message msg = std::move(c->queue.front());
        c->queue.pop_front();
        c->queue_bytes -= message_bytes(msg);
        c->returned = 0;
        c->done_early.clear();
        int mid = 0;
        // the library may write at once, and even finish the message, inside this call
        int rc = mosquitto_publish(c->mosq, &mid, msg.topic.c_str(), static_cast<int>(msg.payload.size()),
                msg.payload.data(), c->qos, msg.retain);
        bool lost_link = rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO;
        if (rc != MOSQ_ERR_SUCCESS && !lost_link) {
            // a topic the broker cannot take (a wildcard from a template, say)
            if (rc != c->last_publish_error) {
                print_logf(LOG_ERROR, "MQTT", "MQTT publish to \"%s\" failed: %s", msg.topic.c_str(),
                        mosquitto_strerror(rc));
                c->last_publish_error = rc;
            }
            continue;
        }
        if (rc == MOSQ_ERR_SUCCESS
                && std::find(c->done_early.begin(), c->done_early.end(), mid) != c->done_early.end()) {
            ++sent;
            continue;
        }
        // with QoS 1 and 2 the library keeps the message for the session and
        // sends it again after a reconnect; a QoS 0 message the link lost is ours to send again
        if (rc == MOSQ_ERR_NO_CONN || (c->qos == 0 && (lost_link || c->state != link_state::ONLINE))) {
            requeue(c, std::move(msg));
            break;
        }
        msg.mid = mid;
        c->inflight.push_back(std::move(msg));
        ++sent;
    }
    return sent;
}

int mqtt_client_poll(void *ctx)
{
    auto *c = static_cast<mqtt_client *>(ctx);
    sigpipe_guard guard;
    int sock = mosquitto_socket(c->mosq);
    if (sock < 0) {
        if (c->state != link_state::IDLE) {
            on_disconnect(c->mosq, c, 0);
        }
        if (clock::now() < c->next_attempt) {
            return 0;
        }
        start_connect(c);
        return 1;
    }

    pollfd pfd = {sock, POLLIN, 0};
    if (c->state == link_state::CONNECTING || mosquitto_want_write(c->mosq)) {
        pfd.events |= POLLOUT;
    }
    if (poll(&pfd, 1, 0) < 0) {
        return 0;
    }
    int work = 0;
    if (c->state == link_state::CONNECTING && (pfd.revents & (POLLOUT | POLLERR | POLLHUP))) {
        int err = 0;
        socklen_t len = sizeof(err);
        getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err) {
            // the library notices too and closes the socket in the read below,
            // which ends the attempt as a failed connect
            connect_error(c, err, strerror(err));
            c->state = link_state::CONNECTING;
            pfd.revents |= POLLIN;
        }
        else {
            print_log(LOG_NOTICE, "MQTT", "MQTT Connected...");
            c->last_conn_status = 0;
            c->state = link_state::TCP_UP;
        }
        ++work;
    }
    if (pfd.revents & (POLLIN | POLLERR | POLLHUP)) {
        mosquitto_loop_read(c->mosq, 1);
        ++work;
    }
    work += send_queued(c);
    if (mosquitto_socket(c->mosq) >= 0 && mosquitto_want_write(c->mosq)) {
        mosquitto_loop_write(c->mosq, 1);
    }
    if (mosquitto_socket(c->mosq) >= 0) {
        mosquitto_loop_misc(c->mosq); // keep-alive pings and their time-out
    }
    return work;
}

bool mqtt_client_busy(void *ctx)
{
    auto *c = static_cast<mqtt_client *>(ctx);
    return !c->queue.empty() || !c->inflight.empty();
}

void enqueue(mqtt_state *s, std::string const &topic, std::string_view payload, bool retain)
{
    mqtt_client *c = &s->client;
    c->queue.push_back({topic, std::string(payload), retain, 0});
    c->queue_bytes += message_bytes(c->queue.back());
    while (c->queue.size() > QUEUE_MAX_MESSAGES || c->queue_bytes > QUEUE_MAX_BYTES) {
        c->queue_bytes -= message_bytes(c->queue.front());
        c->queue.pop_front();
        ++c->dropped;
    }
    send_queued(c);
}

void publish(mqtt_state *s, std::string_view payload)
{
    enqueue(s, s->topic, payload, s->client.retain);
}

// --- topics ----------------------------------------------------------------------

// Record values in a topic keep letters, digits, "-" and "."; anything else
// ("/", blanks, wildcards) would change the topic's structure.
void append_topic_safe(std::string &topic, const char *text)
{
    for (const char *p = text; *p; ++p) {
        char ch = *p;
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'
                || ch == '.';
        topic += keep ? ch : '_';
    }
}

data_record *find_last(data_record *data, const char *key)
{
    data_record *found = nullptr;
    for (data_record *d = data; d; d = d->next) {
        if (strcmp(d->key, key) == 0) {
            found = d;
        }
    }
    return found;
}
} // namespace

void expand_topic(std::string &topic, const char *format, data_record *data, const char *hostname)
{
    static const char *const names[] = {"hostname", "type", "model", "subtype", "channel", "id", "protocol"};
    data_record *elements[7] = {};
    for (data_record *d = data; d; d = d->next) {
        for (int i = 1; i < 7; ++i) {
            if (strcmp(d->key, names[i]) == 0) {
                elements[i] = d;
            }
        }
    }

    for (const char *p = format; *p;) {
        if (*p != '[') {
            topic += *p++;
            continue;
        }
        ++p;
        char separator = 0;
        if (*p && !(*p >= 'a' && *p <= 'z')) {
            separator = *p++;
        }
        const char *name = p;
        while (*p && *p != ':' && *p != '[' && *p != ']') {
            ++p;
        }
        size_t name_len = static_cast<size_t>(p - name);
        const char *fallback = nullptr;
        size_t fallback_len = 0;
        if (*p == ':') {
            fallback = ++p;
            while (*p && *p != '[' && *p != ']') {
                ++p;
            }
            fallback_len = static_cast<size_t>(p - fallback);
        }
        if (*p != ']') {
            print_log(LOG_FATAL, "src/output_mqtt:301", "unterminated token");
            exit(1);
        }
        ++p;

        int which = -1;
        for (int i = 0; i < 7 && which < 0; ++i) {
            if (strncmp(names[i], name, name_len) == 0) {
                which = i;
            }
        }
        if (which < 0) {
            print_logf(LOG_FATAL, "src/output_mqtt:322", "unknown token \"%.*s\"", static_cast<int>(name_len), name);
            exit(1);
        }
        if (which == 0) {
            if (separator) {
                topic += separator;
            }
            topic += hostname;
            continue;
        }
        data_record *elem = elements[which];
        if (!elem) {
            if (fallback) {
                if (separator) {
                    topic += separator;
                }
                topic.append(fallback, fallback_len);
            }
            continue;
        }
        if (separator) {
            topic += separator;
        }
        if (elem->type == VT_STRING) {
            append_topic_safe(topic, elem->value.v_ptr ? static_cast<const char *>(elem->value.v_ptr) : "");
        }
        else if (elem->type == VT_INT) {
            topic += std::to_string(elem->value.v_int);
        }
        else {
            print_logf(LOG_ERROR, "src/output_mqtt:238", "Can't append data type %d to topic", elem->type);
        }
    }
}

namespace {
// --- discovery -------------------------------------------------------------------

struct reading_kind {
    const char *key;
    const char *name;
    const char *device_class; // null: none
    const char *unit;         // null: none
    bool binary;              // a binary sensor: battery_ok 0 means low
    const char *state_class;
};

const reading_kind reading_kinds[] = {
        {"temperature_C", "Temperature", "temperature", "°C", false, "measurement"},
        {"temperature_F", "Temperature", "temperature", "°F", false, "measurement"},
        {"humidity", "Humidity", "humidity", "%", false, "measurement"},
        {"pressure_hPa", "Pressure", "pressure", "hPa", false, "measurement"},
        {"pressure_inHg", "Pressure", "pressure", "inHg", false, "measurement"},
        {"wind_avg_km_h", "Wind speed", "wind_speed", "km/h", false, "measurement"},
        {"wind_max_km_h", "Wind gust", "wind_speed", "km/h", false, "measurement"},
        {"wind_avg_m_s", "Wind speed", "wind_speed", "m/s", false, "measurement"},
        {"wind_max_m_s", "Wind gust", "wind_speed", "m/s", false, "measurement"},
        {"wind_avg_mi_h", "Wind speed", "wind_speed", "mph", false, "measurement"},
        {"wind_max_mi_h", "Wind gust", "wind_speed", "mph", false, "measurement"},
        {"wind_dir_deg", "Wind direction", nullptr, "°", false, "measurement"},
        {"rain_mm", "Rain", "precipitation", "mm", false, "total_increasing"},
        {"rain_in", "Rain", "precipitation", "in", false, "total_increasing"},
        {"rain_rate_mm_h", "Rain rate", "precipitation_intensity", "mm/h", false, "measurement"},
        {"rain_rate_in_h", "Rain rate", "precipitation_intensity", "in/h", false, "measurement"},
        {"moisture", "Moisture", "moisture", "%", false, "measurement"},
        {"battery_ok", "Battery", "battery", nullptr, true, nullptr},
        {"light_lux", "Light", "illuminance", "lx", false, "measurement"},
        {"uv", "UV index", nullptr, "UV index", false, "measurement"},
        {"uvi", "UV index", nullptr, "UV index", false, "measurement"},
        {"power_W", "Power", "power", "W", false, "measurement"},
        {"energy_kWh", "Energy", "energy", "kWh", false, "total_increasing"},
        {"rssi", "RSSI", "signal_strength", "dB", false, "measurement"},
        {"snr", "SNR", nullptr, "dB", false, "measurement"},
};

const reading_kind *find_reading(const char *key)
{
    for (reading_kind const &k : reading_kinds) {
        if (strcmp(k.key, key) == 0) {
            return &k;
        }
    }
    return nullptr;
}

// The text of an identifying element, or empty when the record lacks it.
std::string element_text(data_record *elem)
{
    if (!elem) {
        return "";
    }
    if (elem->type == VT_STRING) {
        return elem->value.v_ptr ? static_cast<const char *>(elem->value.v_ptr) : "";
    }
    if (elem->type == VT_INT) {
        return std::to_string(elem->value.v_int);
    }
    return "";
}

// Identifiers for discovery topics keep letters, digits, "_" and "-".
std::string id_safe(std::string const &text)
{
    std::string out;
    for (char ch : text) {
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'
                || ch == '_';
        out += keep ? ch : '_';
    }
    return out;
}

// One retained configuration for every reading of a device seen for the
// first time in this run; its state topic is the reading's devices topic.
void publish_discovery(mqtt_state *s, data_record *data, std::string const &device_topic)
{
    std::string model = element_text(find_last(data, "model"));
    std::string channel = element_text(find_last(data, "channel"));
    std::string id = element_text(find_last(data, "id"));
    std::string device_key = model + '\x1f' + channel + '\x1f' + id;
    if (s->discovery.devices_seen.count(device_key)) {
        return;
    }
    if (s->discovery.devices_seen.size() >= DISCOVERY_MAX_DEVICES) {
        s->discovery.devices_seen.clear();
    }
    s->discovery.devices_seen.insert(device_key);

    std::string device_id = "ismwave-" + id_safe(model) + (id.empty() ? "" : "-" + id_safe(id));
    std::string device_name = model + (id.empty() ? "" : " " + id);
    std::string object_base = "ismwave-" + id_safe(model) + (channel.empty() ? "" : "-" + id_safe(channel))
            + (id.empty() ? "" : "-" + id_safe(id));
    for (data_record *d = data; d; d = d->next) {
        const reading_kind *kind = find_reading(d->key);
        if (!kind || find_last(data, d->key) != d) {
            continue;
        }
        std::string unique_id = object_base + "-" + id_safe(d->key);
        std::string state_topic = device_topic + "/" + d->key;
        const char *component = kind->binary ? "binary_sensor" : "sensor";
        std::string config_topic = s->discovery.prefix + "/" + component + "/" + unique_id + "/config";

        const char *ident = device_id.c_str();
        data_record *device = data_make(
                "identifiers", "", VT_ARRAY, data_array(1, VT_STRING, &ident),
                "name", "", VT_STRING, device_name.c_str(),
                "model", "", VT_STRING, model.c_str(),
                "manufacturer", "", VT_STRING, "ismwave",
                nullptr);
        data_record *config = data_make(
                "name", "", VT_STRING, kind->name,
                "state_topic", "", VT_STRING, state_topic.c_str(),
                "unique_id", "", VT_STRING, unique_id.c_str(),
                "device_class", "", VT_COND, kind->device_class != nullptr, VT_STRING, kind->device_class,
                "unit_of_measurement", "", VT_COND, kind->unit != nullptr, VT_STRING, kind->unit,
                "state_class", "", VT_COND, kind->state_class != nullptr, VT_STRING, kind->state_class,
                "payload_on", "", VT_COND, kind->binary, VT_STRING, "0",
                "payload_off", "", VT_COND, kind->binary, VT_STRING, "1",
                "expire_after", "", VT_COND, s->discovery.expire_after > 0, VT_INT, s->discovery.expire_after,
                "device", "", VT_RECORD, device,
                nullptr);
        std::string json;
        if (config && data_print_jsons_string(config, json)) {
            enqueue(s, config_topic, json, true);
        }
        data_free(config);
    }
}

// --- records ---------------------------------------------------------------------

bool is_identity_key(const char *key)
{
    return strcmp(key, "type") == 0 || strcmp(key, "model") == 0 || strcmp(key, "subtype") == 0;
}

void publish_record_json(mqtt_state *s, data_record *data, std::string const &format)
{
    std::string json;
    if (!data_print_jsons_string(data, json)) {
        print_log(LOG_WARNING, "MQTT", "Record not published: no memory for its JSON text");
        return;
    }
    s->topic.clear();
    expand_topic(s->topic, format.c_str(), data, s->hostname.c_str());
    publish(s, json);
    s->topic.clear();
}

// Each member but the identity keys on its own topic below the current one.
void publish_members(data_output *output, data_record *data)
{
    mqtt_state *s = state_of(output);
    size_t base = s->topic.size();
    for (data_record *d = data; d; d = d->next) {
        if (is_identity_key(d->key)) {
            continue;
        }
        s->topic += '/';
        s->topic += d->key;
        print_value(output, d->type, d->value, d->format);
        s->topic.resize(base);
    }
}

void print_mqtt_data(data_output *output, data_record *data, const char *)
{
    mqtt_state *s = state_of(output);
    if (!s->topic.empty()) {
        // a nested record: each member on its own topic below the element's
        publish_members(output, data);
        return;
    }

    if (!find_last(data, "model")) {
        if (!s->states.empty()) {
            publish_record_json(s, data, s->states);
        }
        return;
    }
    if (!s->events.empty()) {
        publish_record_json(s, data, s->events);
    }
    if (s->devices.empty()) {
        return;
    }
    std::string device_topic;
    expand_topic(device_topic, s->devices.c_str(), data, s->hostname.c_str());
    if (s->discovery.enabled) {
        publish_discovery(s, data, device_topic);
    }
    s->topic = device_topic;
    publish_members(output, data);
    s->topic.clear();
}

void print_mqtt_array(data_output *output, struct data_array *array, const char *format)
{
    mqtt_state *s = state_of(output);
    size_t base = s->topic.size();
    for (int i = 0; i < array->count; ++i) {
        s->topic += '/';
        s->topic += std::to_string(i);
        print_array_value(output, array, format, i);
        s->topic.resize(base);
    }
}

void print_mqtt_string(data_output *output, const char *str, const char *)
{
    publish(state_of(output), str);
}

void print_mqtt_double(data_output *output, double data, const char *)
{
    char num[64];
    if (data > 1e7 || data < 0.0001) {
        snprintf(num, sizeof(num), "%g", data);
    }
    else {
        int len = snprintf(num, sizeof(num), "%.5f", data);
        while (len >= 2 && num[len - 1] == '0' && num[len - 2] != '.') {
            num[--len] = '\0';
        }
    }
    publish(state_of(output), num);
}

void print_mqtt_int(data_output *output, int data, const char *)
{
    char num[20];
    snprintf(num, sizeof(num), "%d", data);
    publish(state_of(output), num);
}

void data_output_mqtt_free(data_output *output)
{
    auto *mqtt = reinterpret_cast<data_output_mqtt *>(output);
    mqtt_state *s = mqtt->state;
    mqtt_client *c = &s->client;
    net_mgr_remove_client(s->mgr, c);
    if (c->mosq) {
        sigpipe_guard guard;
        // no callback may reach the outputs, which are being released
        mosquitto_user_data_set(c->mosq, nullptr);
        if (c->state == link_state::ONLINE) {
            // a clean goodbye, so the broker does not wait for the keep-alive
            mosquitto_disconnect(c->mosq);
            mosquitto_loop_write(c->mosq, 1);
        }
        mosquitto_destroy(c->mosq);
        mosquitto_lib_cleanup();
    }
    delete s;
    delete mqtt;
}

// --- construction ------------------------------------------------------------------

std::string host_name()
{
    char name[64] = {};
    gethostname(name, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    if (char *dot = strchr(name, '.')) {
        *dot = '\0';
    }
    return name;
}

bool is_key(const char *key, const char *short_name, const char *long_name)
{
    return !strcasecmp(key, short_name) || !strcasecmp(key, long_name);
}

[[noreturn]] void usechannel_removed()
{
    print_log(LOG_FATAL, "MQTT", "\"usechannel=...\" has been removed. Use a topic format string:");
    print_log(LOG_FATAL, "MQTT", "for \"afterid\"   use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/id][/channel]\"");
    print_log(LOG_FATAL, "MQTT", "for \"beforeid\"  use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/channel][/id]\"");
    print_log(LOG_FATAL, "MQTT", "for \"replaceid\" use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/channel]\"");
    print_log(LOG_FATAL, "MQTT", "for \"no\"        use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/id]\"");
    exit(1);
}

std::string topic_default(const char *value, std::string const &base, const char *suffix)
{
    return value ? std::string(value) : base + "/" + suffix;
}
} // namespace

data_output *data_output_mqtt_create(net_mgr *mgr, char *param, const char *dev_query)
{
    auto *mqtt = new (std::nothrow) data_output_mqtt{};
    mqtt_state *s = mqtt ? new (std::nothrow) mqtt_state : nullptr;
    if (!s) {
        low_memory_fatal("calloc()", "data_output_mqtt_create", __FILE__, 490);
    }
    mqtt->state = s;
    s->mgr = mgr;
    s->hostname = host_name();

    // instances on other machines or with other receivers get other ids
    uint16_t host_crc = crc16(reinterpret_cast<const uint8_t *>(s->hostname.data()),
            static_cast<unsigned>(s->hostname.size()), 0x1021, 0xffff);
    uint16_t dev_crc = crc16(reinterpret_cast<const uint8_t *>(dev_query ? dev_query : ""),
            dev_query ? static_cast<unsigned>(strlen(dev_query)) : 0, 0x1021, 0xffff);
    char client_id[32];
    snprintf(client_id, sizeof(client_id), "ismwave-%04x%04x", host_crc, dev_crc);
    std::string base_topic = "ismwave/" + s->hostname.substr(0, 62);

    bool tls = strncmp(param, "mqtts", 5) == 0;
    const char *host = "localhost";
    const char *port = tls ? "8883" : "1883";
    char *opts = hostport_param(arg_param(param), &host, &port);
    print_logf(LOG_CRITICAL, "MQTT", "Publishing MQTT data to %s port %s%s", host, port, tls ? " (TLS)" : "");

    const char *user = nullptr;
    const char *pass = nullptr;
    int retain = 0;
    int qos = 0;
    bool any_style = false;
    bool devices = false, events = false, states = false;
    const char *devices_topic = nullptr, *events_topic = nullptr, *states_topic = nullptr;
    const char *discovery_prefix = nullptr;
    int expire_after = 0;
    tls_opts tls_settings = {};
    char *key;
    char *val;
    while ((key = next_kwarg(&opts, &val))) {
        if (is_key(key, "u", "user")) {
            user = val;
        }
        else if (is_key(key, "p", "pass")) {
            pass = val;
        }
        else if (is_key(key, "r", "retain")) {
            retain = atobv(val, 1);
        }
        else if (is_key(key, "q", "qos")) {
            qos = atoiv(val, 1);
        }
        else if (is_key(key, "d", "devices")) {
            devices = any_style = true;
            devices_topic = val;
        }
        else if (is_key(key, "e", "events")) {
            events = any_style = true;
            events_topic = val;
        }
        else if (is_key(key, "s", "states")) {
            states = any_style = true;
            states_topic = val;
        }
        else if (!strcasecmp(key, "discovery")) {
            discovery_prefix = val && *val ? val : "homeassistant";
        }
        else if (!strcasecmp(key, "expire_after")) {
            expire_after = atoiv(val, 0);
        }
        else if (is_key(key, "c", "usechannel")) {
            usechannel_removed();
        }
        else if (tls_param(&tls_settings, key, val) != 0) {
            print_logf(LOG_FATAL, "src/output_mqtt:574", "Invalid key \"%s\" option.", key);
            exit(1);
        }
    }
    if (!any_style) {
        devices = events = states = true;
    }
    if (qos < 0 || qos > 2) {
        print_logf(LOG_FATAL, "MQTT", "Invalid MQTT QoS %d: use 0, 1 or 2.", qos);
        exit(1);
    }
    if (pass && !user) {
        // the protocol carries no password without a user name
        print_log(LOG_FATAL, "MQTT", "MQTT password given without a user name: add user=...");
        exit(1);
    }
    if (devices) {
        s->devices = topic_default(devices_topic, base_topic, "devices[/type][/model][/subtype][/channel][/id]");
        print_logf(LOG_NOTICE, "MQTT", "Publishing device info to MQTT topic \"%s\".", s->devices.c_str());
    }
    if (events) {
        s->events = topic_default(events_topic, base_topic, "events");
        print_logf(LOG_NOTICE, "MQTT", "Publishing events info to MQTT topic \"%s\".", s->events.c_str());
    }
    if (states) {
        s->states = topic_default(states_topic, base_topic, "states");
        print_logf(LOG_NOTICE, "MQTT", "Publishing states info to MQTT topic \"%s\".", s->states.c_str());
    }
    if (discovery_prefix) {
        if (!devices) {
            print_log(LOG_ERROR, "MQTT",
                    "Home Assistant discovery needs the \"devices\" topics: add \"devices\" to the options. Discovery is off.");
        }
        else {
            s->discovery.enabled = true;
            s->discovery.prefix = discovery_prefix;
            s->discovery.expire_after = expire_after;
            print_logf(LOG_NOTICE, "MQTT", "Publishing Home Assistant discovery to MQTT topic \"%s\".", discovery_prefix);
        }
    }

    if (tls_settings.tls_ca_cert) {
        tls = true;
    }
    if (tls) {
        if (!tls_settings.tls_ca_cert) {
            tls_settings.tls_ca_cert = "*";
        }
        log_tls_params("MQTT", tls_settings);
        print_log(LOG_FATAL, "MQTT", "mqtts (TLS) not available");
        exit(1);
    }

    mqtt_client *c = &s->client;
    c->host = host;
    c->address = strchr(host, ':') ? std::string("[") + host + "]:" + port : std::string(host) + ":" + port;
    int port_num = 0;
    const char *port_end = nullptr;
    if (atoi_checked(port, &port_num, &port_end) != 0 || *port_end || port_num < 1 || port_num > 65535) {
        print_logf(LOG_FATAL, "MQTT", "MQTT connect (%s) failed: invalid port", c->address.c_str());
        exit(1);
    }
    c->port = port_num;
    c->client_id = client_id;
    c->qos = qos;
    c->retain = retain != 0;

    mosquitto_lib_init();
    // no clean session: the broker and the library keep what was in flight
    // across a reconnect
    c->mosq = mosquitto_new(c->client_id.c_str(), false, c);
    if (!c->mosq) {
        low_memory_fatal("calloc()", "mqtt_client_init", __FILE__, 109);
    }
    mosquitto_int_option(c->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (user) {
        mosquitto_username_pw_set(c->mosq, user, pass);
    }
    mosquitto_connect_callback_set(c->mosq, on_connect);
    mosquitto_disconnect_callback_set(c->mosq, on_disconnect);
    mosquitto_publish_callback_set(c->mosq, on_publish);
    mosquitto_message_callback_set(c->mosq, on_message);

    if (!start_connect(c)) {
        print_logf(LOG_FATAL, "MQTT", "MQTT connect (%s) failed%s%s", c->address.c_str(), ": ", "invalid address");
        exit(1);
    }
    net_mgr_add_client(mgr, {mqtt_client_poll, mqtt_client_busy, c});

    mqtt->output.print_data = print_mqtt_data;
    mqtt->output.print_array = print_mqtt_array;
    mqtt->output.print_string = print_mqtt_string;
    mqtt->output.print_double = print_mqtt_double;
    mqtt->output.print_int = print_mqtt_int;
    mqtt->output.output_free = data_output_mqtt_free;
    return &mqtt->output;
}
