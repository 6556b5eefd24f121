// The MQTT output against a real broker: every topic of the three styles,
// retain, QoS, credentials and client id as the broker saw them, Home
// Assistant discovery, and the queue that carries records over an outage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "data.h"
#include "logger.h"
#include "net_mgr.h"
#include "output_mqtt.h"
#include "util.h"

#include "death_text.h"
#include "net_peers.h"

namespace {

// The buffer is zeroed and one byte is held back, so the name stays terminated even if it is cut.
// The part before the first dot is returned: "node1.lan" gives "node1", and a name without a dot
// is returned whole.
std::string short_host_name()
{
    char name[64] = {};
    gethostname(name, sizeof(name) - 1);
    std::string host = name;
    return host.substr(0, host.find('.'));
}

// Rebuilds the client id from two CRC-16 values, one over the short host name and one over the
// device query, each as four hex digits. The id therefore stays the same between runs on one host
// with one device.
std::string expected_client_id(const char *dev_query)
{
    std::string host = short_host_name();
    char id[32];
    snprintf(id, sizeof(id), "ismwave-%04x%04x",
            crc16(reinterpret_cast<const uint8_t *>(host.data()), static_cast<unsigned>(host.size()), 0x1021, 0xffff),
            crc16(reinterpret_cast<const uint8_t *>(dev_query), static_cast<unsigned>(strlen(dev_query)), 0x1021, 0xffff));
    return id;
}

// A subscriber to every topic that writes "retain qos topic payload" lines.
struct subscriber {
    peers::process proc;
    std::string path;

    void start(peers::broker &b, const std::string &credentials = "")
    {
        // The shared counter gives each subscriber its own output file and client id. A broker
        // drops the older of two connections that use the same id.
        path = b.dir.path + "/sub" + std::to_string(++count) + ".out";
        // Subscribing at QoS 2 keeps the broker from lowering the QoS of what it forwards, so the
        // printed value is the one the publisher used.
        std::vector<std::string> argv = {peers::find_program("mosquitto_sub"), "-h", "127.0.0.1", "-p",
                std::to_string(b.port), "-q", "2", "-v", "-F", "%r %q %t %p", "-t", "#", "-i",
                "sub" + std::to_string(count)};
        // Credentials come as "user:password" and are split at the first colon.
        if (!credentials.empty()) {
            argv.insert(argv.end(), {"-u", credentials.substr(0, credentials.find(':')), "-P",
                    credentials.substr(credentials.find(':') + 1)});
        }
        ASSERT_FALSE(argv[0].empty()) << "mosquitto_sub is not installed: run scripts/setup";
        ASSERT_TRUE(proc.start(argv, path));
        // Waits until the broker has logged the subscription. A message published without retain
        // before that moment would not reach this subscriber.
        std::string mark = "Received SUBSCRIBE from sub" + std::to_string(count);
        ASSERT_TRUE(peers::wait_until([&] { return peers::read_file(b.log_path).find(mark) != std::string::npos; }));
    }

    // Returns only lines that end in a newline, so a line still being written is left for a later
    // call: "a\nb" gives just "a".
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::string text = peers::read_file(path);
        for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
            out.push_back(text.substr(pos, end - pos));
        }
        return out;
    }

    static inline int count = 0;
};

// Polls the manager until `ready` or the time is up.
template <typename F>
bool poll_until(net_mgr *mgr, F ready, double seconds = 20)
{
    // The manager is polled before each check, because the output makes no progress while the test
    // merely waits.
    return peers::wait_until(
            [&] {
                net_mgr_poll(mgr);
                return ready();
            },
            seconds);
}

// Reads the log afresh on each call, and a match may come from any time in the broker's life, not
// just from the latest connection.
bool broker_log_has(peers::broker &b, const std::string &text)
{
    return peers::read_file(b.log_path).find(text) != std::string::npos;
}

// The values are chosen for their conversions: the model has a space and a slash that may not stay
// in a topic level, and 12345678.0 needs more than six significant digits. The caller frees the
// record.
data_record *device_record()
{
    int rows[] = {5, 6};
    return data_make(
            "time", "", VT_STRING, "2024-05-01 12:00:00",
            "model", "", VT_STRING, "Acme TH/2",
            "id", "", VT_INT, 17,
            "battery_ok", "", VT_INT, 1,
            "temperature_C", "", VT_DOUBLE, 21.5,
            "humidity", "", VT_INT, 40,
            "rows", "", VT_ARRAY, data_array(2, VT_INT, rows),
            "sub", "", VT_RECORD, data_make("a", "", VT_DOUBLE, 12345678.0, "type", "", VT_STRING, "x", nullptr),
            "note", "", VT_STRING, "say \"hi\"",
            nullptr);
}

// One device record and one state record go through all three topic styles, and the broker's log
// and two subscribers show what arrived.
TEST(MqttOutput, PublishesEveryStyleWithRetainQosAndCredentials)
{
    peers::broker b;
    ASSERT_NO_FATAL_FAILURE(b.start("alice", "s3cret"));
    subscriber live;
    // This subscriber is in place before anything is published, so it sees live messages, which
    // carry a retain flag of 0 even though the publisher asked for retain.
    ASSERT_NO_FATAL_FAILURE(live.start(b, "alice:s3cret"));

    net_mgr *mgr = net_mgr_create();
    // The templates mix present and absent keys. Type and subtype are absent and vanish with their
    // slashes, channel falls back to 0 and protocol to "-", which gives dev/<host>/Acme_TH_2/0/17
    // and ev/Acme_TH_2/-.
    std::string spec = "mqtt://127.0.0.1:" + std::to_string(b.port)
            + ",user=alice,pass=s3cret,retain=1,qos=2"
              ",devices=dev/[hostname][/type][/model][/subtype][/channel:0][/id]"
              ",events=ev[/model:none][/protocol:-]"
              ",states=st/[host]";
    data_output *out = data_output_mqtt_create(mgr, spec.data(), "serial=0001");
    ASSERT_NE(out, nullptr);
    std::string id = expected_client_id("serial=0001");
    // the CONNECT as the broker read it: client id, protocol 3.1.1, no clean
    // session, a 60 s keep-alive and the user
    ASSERT_TRUE(poll_until(mgr, [&] { return broker_log_has(b, "as " + id + " (p2, c0, k60, u'alice')"); }))
            << peers::read_file(b.log_path);

    data_record *device = device_record();
    data_output_print(out, device);
    data_free(device);
    // A record without a model goes out once, as JSON on the states topic, and produces no event
    // or device topics. The slash in "x/y" stays, since it is payload and not topic.
    data_record *state = data_make("enabled", "", VT_INT, 3, "since", "", VT_STRING, "x/y", nullptr);
    data_output_print(out, state);
    data_free(state);
    net_mgr_drain(mgr, 5000);

    std::string host = short_host_name();
    std::string dev = "dev/" + host + "/Acme_TH_2/0/17";
    // The event comes first, then one topic per reading in record order. Array elements are
    // numbered from 0 and nested keys add a level, while the model and the nested type get no
    // topic of their own.
    std::vector<std::string> expected = {
            R"(0 2 ev/Acme_TH_2/- {"time":"2024-05-01 12:00:00","model":"Acme TH/2","id":17,"battery_ok":1,"temperature_C":21.5,"humidity":40,"rows":[5,6],"sub":{"a":1.23457e+07,"type":"x"},"note":"say \"hi\""})",
            "0 2 " + dev + "/time 2024-05-01 12:00:00",
            "0 2 " + dev + "/id 17",
            "0 2 " + dev + "/battery_ok 1",
            "0 2 " + dev + "/temperature_C 21.5",
            "0 2 " + dev + "/humidity 40",
            "0 2 " + dev + "/rows/0 5",
            "0 2 " + dev + "/rows/1 6",
            "0 2 " + dev + "/sub/a 1.23457e+07",
            "0 2 " + dev + "/note say \"hi\"",
            R"(0 2 st/)" + host + R"( {"enabled":3,"since":"x/y"})",
    };
    ASSERT_TRUE(peers::wait_until([&] { return live.lines().size() >= expected.size(); }, 10));
    // Comparing the full lists checks order as well, and catches any extra topic that has arrived
    // by then.
    EXPECT_EQ(live.lines(), expected);

    // a new subscriber gets the retained copy of every topic
    subscriber late;
    ASSERT_NO_FATAL_FAILURE(late.start(b, "alice:s3cret"));
    ASSERT_TRUE(peers::wait_until([&] { return late.lines().size() >= expected.size(); }, 10));
    // The first four characters are the retain flag and the QoS. Here the flag must be 1, because
    // the broker is sending stored copies.
    for (std::string const &line : late.lines()) {
        EXPECT_EQ(line.substr(0, 4), "1 2 ") << line;
    }
    data_output_free(out);
    net_mgr_free(mgr);
}

TEST(MqttOutput, BareArgumentMeansLocalhostAndAllDefaultTopics)
{
    // no broker on localhost is needed to see what the output sets up
    testing::internal::CaptureStderr();
    net_mgr *mgr = net_mgr_create();
    // The spec is a local array because the function takes a writable string, which a literal is
    // not.
    char spec[] = "mqtt";
    data_output *out = data_output_mqtt_create(mgr, spec, nullptr);
    data_output_free(out);
    net_mgr_free(mgr);
    std::string host = short_host_name();
    std::string log = testing::internal::GetCapturedStderr();
    // The lines are searched for rather than compared as a whole, so other messages in the log do
    // not matter.
    EXPECT_NE(log.find("MQTT: Publishing MQTT data to localhost port 1883\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MQTT: Publishing device info to MQTT topic \"ismwave/" + host
                      + "/devices[/type][/model][/subtype][/channel][/id]\".\n"),
            std::string::npos)
            << log;
    EXPECT_NE(log.find("MQTT: Publishing events info to MQTT topic \"ismwave/" + host + "/events\".\n"), std::string::npos);
    EXPECT_NE(log.find("MQTT: Publishing states info to MQTT topic \"ismwave/" + host + "/states\".\n"), std::string::npos);
}

// Sends the same record twice. Each reading must arrive twice, but its discovery message only
// once.
TEST(MqttOutput, HomeAssistantDiscoveryDescribesEachReadingOnce)
{
    peers::broker b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    subscriber live;
    ASSERT_NO_FATAL_FAILURE(live.start(b));

    net_mgr *mgr = net_mgr_create();
    std::string spec = "mqtt://127.0.0.1:" + std::to_string(b.port) + ",devices=d[/model][/channel][/id],discovery,expire_after=600";
    data_output *out = data_output_mqtt_create(mgr, spec.data(), nullptr);
    for (int i = 0; i < 2; ++i) {
        data_record *rec = data_make(
                "model", "", VT_STRING, "Acme-TH",
                "id", "", VT_INT, 17,
                "channel", "", VT_INT, 2,
                "battery_ok", "", VT_INT, 1,
                "temperature_C", "", VT_DOUBLE, 21.5,
                "humidity", "", VT_INT, 40,
                "button", "", VT_INT, 0,
                nullptr);
        data_output_print(out, rec);
        data_free(rec);
    }
    net_mgr_drain(mgr, 5000);

    // the broker has handled everything once the live subscriber has it all
    ASSERT_TRUE(peers::wait_until([&] { return live.lines().size() >= 15; }, 10));

    // The device identifier leaves out the channel, whereas the unique ids below include it.
    std::string device = R"("device":{"identifiers":["ismwave-Acme-TH-17"],"name":"Acme-TH 17","model":"Acme-TH","manufacturer":"ismwave"})";
    // The battery entry is a binary sensor whose "on" means low, so battery_ok 0 maps to
    // payload_on. Only these three readings are described; id, channel and button get no
    // configuration.
    std::vector<std::string> configs = {
            R"(1 0 homeassistant/binary_sensor/ismwave-Acme-TH-2-17-battery_ok/config {"name":"Battery","state_topic":"d/Acme-TH/2/17/battery_ok","unique_id":"ismwave-Acme-TH-2-17-battery_ok","device_class":"battery","payload_on":"0","payload_off":"1","expire_after":600,)"
                    + device + "}",
            R"(1 0 homeassistant/sensor/ismwave-Acme-TH-2-17-temperature_C/config {"name":"Temperature","state_topic":"d/Acme-TH/2/17/temperature_C","unique_id":"ismwave-Acme-TH-2-17-temperature_C","device_class":"temperature","unit_of_measurement":"°C","state_class":"measurement","expire_after":600,)"
                    + device + "}",
            R"(1 0 homeassistant/sensor/ismwave-Acme-TH-2-17-humidity/config {"name":"Humidity","state_topic":"d/Acme-TH/2/17/humidity","unique_id":"ismwave-Acme-TH-2-17-humidity","device_class":"humidity","unit_of_measurement":"%","state_class":"measurement","expire_after":600,)"
                    + device + "}",
    };
    // A subscriber that joins afterwards receives only what the broker retained, which is how Home
    // Assistant finds the configurations after its own restart.
    subscriber late;
    ASSERT_NO_FATAL_FAILURE(late.start(b));
    ASSERT_TRUE(peers::wait_until([&] { return late.lines().size() >= 3; }, 10));
    std::vector<std::string> retained;
    for (std::string const &line : late.lines()) {
        if (line.find(" homeassistant/") != std::string::npos) {
            retained.push_back(line);
        }
    }
    EXPECT_EQ(retained, configs);

    // every state topic receives its reading, and the configurations went out once
    std::vector<std::string> lines = live.lines();
    int config_count = 0;
    for (std::string const &line : lines) {
        config_count += line.find(" homeassistant/") != std::string::npos;
    }
    // This has to be counted on the live subscriber, because a second configuration on the same
    // topic would replace the retained copy and leave no trace there.
    EXPECT_EQ(config_count, 3);
    for (const char *reading : {"battery_ok 1", "temperature_C 21.5", "humidity 40"}) {
        std::string want = std::string("0 0 d/Acme-TH/2/17/") + reading;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), want), 2) << want;
    }
    data_output_free(out);
    net_mgr_free(mgr);
}

// Stops the broker, prints 50 records, starts it again and expects each record exactly once and in
// order, first at QoS 0 and then at QoS 1.
TEST(MqttOutput, RecordsOfAnOutageArriveInOrderAfterTheBrokerReturns)
{
    peers::broker b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    for (int qos : {0, 1}) {
        SCOPED_TRACE(qos);
        net_mgr *mgr = net_mgr_create();
        std::string spec = "mqtt://127.0.0.1:" + std::to_string(b.port) + ",events=e,qos=" + std::to_string(qos);
        data_output *out = data_output_mqtt_create(mgr, spec.data(), nullptr);
        ASSERT_TRUE(poll_until(mgr, [&] { return broker_log_has(b, "c0, k60)"); }));
        b.stop();
        // a QoS 0 message sent before the client sees the broker gone is lost
        // as the protocol allows; what comes after that waits in the queue
        poll_until(mgr, [] { return false; }, 0.5);
        // The manager is polled after each record, so the queue has to hold while the client runs
        // without a broker.
        for (int i = 0; i < 50; ++i) {
            data_record *rec = data_make("model", "", VT_STRING, "M", "n", "", VT_INT, i, nullptr);
            data_output_print(out, rec);
            data_free(rec);
            net_mgr_poll(mgr);
        }
        // The broker keeps its port across a restart, so the output can find it again at the
        // address in its spec.
        ASSERT_NO_FATAL_FAILURE(b.start());
        // The manager is not polled between the restart and the drain, so the subscriber is
        // listening before the client runs again. These messages are not retained, and a late
        // subscriber would miss them.
        subscriber live;
        ASSERT_NO_FATAL_FAILURE(live.start(b));
        net_mgr_drain(mgr, 10000);
        ASSERT_TRUE(peers::wait_until([&] { return live.lines().size() >= 50; }, 10));
        std::vector<std::string> lines = live.lines();
        // The wait above accepts 50 or more, and this line rejects duplicates. QoS 1 would permit
        // them, so the test asks for more than the protocol does.
        ASSERT_EQ(lines.size(), 50u);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(lines[static_cast<size_t>(i)],
                    std::string("0 ") + std::to_string(qos) + R"( e {"model":"M","n":)" + std::to_string(i) + "}");
        }
        data_output_free(out);
        net_mgr_free(mgr);
    }
}

// Checks how bracketed tokens expand. A missing key removes its whole token, so "a[/channel]b"
// gives "ab", while a default keeps it, so "a[/channel:0]b" gives "a/0b". The separator need not
// be a slash: "[-id]" gives "-17". A token with no name stands for the host.
TEST(MqttOutput, TopicTemplates)
{
    data_record *rec = data_make(
            "model", "", VT_STRING, "Acurite-606TX",
            "id", "", VT_INT, 17,
            "level", "", VT_DOUBLE, 1.5,
            nullptr);
    struct {
        const char *format;
        const char *expected;
    } cases[] = {
            {"ismwave/[hostname]/devices[/type][/model][/subtype][/channel][/id]", "ismwave/h/devices/Acurite-606TX/17"},
            {"a[/channel]b", "ab"},
            {"a[/channel:0]b", "a/0b"},
            {"[/]x[-id]", "/hx-17"},
            {"[/c:none][/i]", "/none/17"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.format);
        std::string topic;
        expand_topic(topic, c.format, rec, "h");
        EXPECT_EQ(topic, c.expected);
    }
    testing::internal::CaptureStderr();
    std::string topic;
    // A double is no valid topic part. The separator is still written, the value is left out and
    // an error is logged, so "x[/subtype]" ends as "x/" and the program goes on.
    data_record *odd = data_make("subtype", "", VT_DOUBLE, 1.5, nullptr);
    expand_topic(topic, "x[/subtype]", odd, "h");
    data_free(odd);
    EXPECT_EQ(topic, "x/");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "src/output_mqtt:238: Can't append data type 2 to topic\n");
    // Mistakes in the template itself, such as a missing bracket or an unknown token, end the
    // program instead. Each runs in a child process, so the record is still usable here and is
    // freed after the last of them.
    EXPECT_EXIT(expand_topic(topic, "x[/model", rec, "h"), testing::ExitedWithCode(1),
            exactly("src/output_mqtt:301: unterminated token\n"));
    EXPECT_EXIT(expand_topic(topic, "x[/serial]", rec, "h"), testing::ExitedWithCode(1),
            exactly("src/output_mqtt:322: unknown token \"serial\"\n"));
    data_free(rec);
}

// Each spec has one setting that must end the program with status 1: a password without a user, a
// QoS above 2, an unknown key, and a TLS scheme that is not available.
TEST(MqttOutput, RefusedSettings)
{
    struct {
        const char *spec;
        const char *message;
    } cases[] = {
            {"mqtt://127.0.0.1:1,pass=x", "MQTT: MQTT password given without a user name: add user=...\n"},
            {"mqtt://127.0.0.1:1,qos=3", "MQTT: Invalid MQTT QoS 3: use 0, 1 or 2.\n"},
            {"mqtt://127.0.0.1:1,color=red", "src/output_mqtt:574: Invalid key \"color\" option.\n"},
            {"mqtts://127.0.0.1:1", "MQTT: mqtts (TLS) not available\n"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.spec);
        // Creation happens in a child process, so every case starts with a fresh manager and its
        // exit leaves the remaining cases to run.
        EXPECT_EXIT(
                {
                    net_mgr *mgr = net_mgr_create();
                    std::string spec = c.spec;
                    r_logger_set_log_handler(nullptr, nullptr);
                    data_output_mqtt_create(mgr, spec.data(), nullptr);
                },
                testing::ExitedWithCode(1), exactly(c.message).substr(1));
    }
}

} // namespace
