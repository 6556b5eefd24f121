// The syslog output against a UDP receiver, and data tags: fixed texts,
// file names, and gpsd fed with a small NMEA log over TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "data.h"
#include "data_tag.h"
#include "net_mgr.h"
#include "output_udp.h"

#include "capture_output.h"
#include "death_text.h"
#include "net_peers.h"

namespace {

// Appends the compact JSON form of a record to an empty string. The record stays with the caller,
// who still has to free it.
std::string jsons(data_record *data)
{
    std::string out;
    data_print_jsons_string(data, out);
    return out;
}

// A UDP socket on the loopback address plays the syslog server. One short and one overlong record
// are printed. The test then checks the message that arrives, the notice on stderr for the other,
// and that no second datagram follows.
TEST(SyslogOutput, Rfc5424HeaderAndTheRecordAsJson)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 from the zeroed struct, so bind picks a free one and getsockname reads it
    // back for the output's port argument.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    // Without a receive timeout a missing message would make the first recv block for good. With
    // it the test fails after five seconds.
    timeval timeout = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    net_mgr *mgr = net_mgr_create();
    data_output *out = data_output_syslog_create(mgr, 4, "127.0.0.1", std::to_string(ntohs(addr.sin_port)).c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->log_level, 4);
    std::string long_text(1000, 'x');
    // The tab and the control character 0x01 have to be escaped in the message just as jsons()
    // escapes them, since the two texts are compared below.
    data_record *small = data_make("model", "", VT_STRING, "M", "note", "", VT_STRING, "tab\there\x01", nullptr);
    data_record *large = data_make("model", "", VT_STRING, "M", "note", "", VT_STRING, long_text.c_str(), nullptr);
    testing::internal::CaptureStderr();
    data_output_print(out, small);
    data_output_print(out, large); // too long for a message: not sent, said so
    std::string log = testing::internal::GetCapturedStderr();
    char host_name[129] = {};
    gethostname(host_name, sizeof(host_name) - 1);
    // Only the length of this sample header counts: 43 characters without the host name, because
    // every timestamp of this form has 20. The large record's JSON is 1023 characters, so the
    // notice reports 1066 plus the length of the host name.
    size_t size = strlen("<165>1 2024-05-01T12:00:00Z  ismwave - - - ") + strlen(host_name) + jsons(large).size();
    EXPECT_EQ(log, "Syslog UDP: Record of " + std::to_string(size) + " bytes too long for a syslog message, not sent\n");

    char buf[2048];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    ASSERT_GT(n, 0);
    std::string message(buf, static_cast<size_t>(n));
    // The array is zeroed and one byte is held back from gethostname, so the name is terminated
    // even if it is cut.
    char host[129] = {};
    gethostname(host, sizeof(host) - 1);
    // "<165>1 2024-05-01T12:00:00Z host ismwave - - - {...}"
    ASSERT_GT(message.size(), 28u);
    EXPECT_EQ(message.substr(0, 7), "<165>1 ");
    // The timestamp takes positions 7 to 26, right after the seven characters of "<165>1 ".
    std::string stamp = message.substr(7, 20);
    for (size_t i = 0; i < stamp.size(); ++i) {
        // In the pattern a "d" stands for any digit and every other character for itself, so the
        // check does not depend on the clock.
        char want = std::string("dddd-dd-ddTdd:dd:ddZ")[i];
        EXPECT_TRUE(want == 'd' ? isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == want) << stamp;
    }
    // 27 is 7 for the priority and version plus 20 for the timestamp. Everything after that is
    // compared exactly.
    EXPECT_EQ(message.substr(27), std::string(" ") + host + " ismwave - - - " + jsons(small));
    // nothing else arrived: the long record was not sent
    timeval brief = {0, 200000};
    // The second recv is expected to time out, so the wait is cut to 200 ms instead of the five
    // seconds set above.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof(brief));
    EXPECT_LT(recv(fd, buf, sizeof(buf), 0), 0);
    data_free(small);
    data_free(large);
    // The output was created on the manager, so it is freed first.
    data_output_free(out);
    net_mgr_free(mgr);
    close(fd);
}

// Names under .invalid are reserved and do not resolve. The output is still created, and the
// failure shows up again when a record is printed.
TEST(SyslogOutput, AnUnresolvableHostKeepsRunningAndSaysSoPerRecord)
{
    net_mgr *mgr = net_mgr_create();
    testing::internal::CaptureStderr();
    data_output *out = data_output_syslog_create(mgr, 4, "no-such-host.invalid", "514");
    ASSERT_NE(out, nullptr);
    data_record *rec = data_make("model", "", VT_STRING, "M", nullptr);
    data_output_print(out, rec);
    data_free(rec);
    std::string log = testing::internal::GetCapturedStderr();
    // The rest of this line is the resolver's own wording, which can differ between systems, so
    // only the 22 characters of the prefix are compared.
    EXPECT_EQ(log.substr(0, 22), "datagram_client_open: ") << log;
    // Everything after the first line must be this one sendto message, because one record was
    // printed. 89 is the Linux number for a missing destination address.
    EXPECT_EQ(log.substr(log.find('\n') + 1), "sendto: socket error 89 (Destination address required).\n");
    data_output_free(out);
    net_mgr_free(mgr);
}

// A tag without a name gets the key "tag". FILE gives the last path component, with "/" or "\" as
// separator, PATH gives the input as it is, and without an input the word FILE itself remains.
TEST(DataTag, FixedTagsComeFirstFileTagsTakeTheName)
{
    struct {
        const char *arg;
        const char *input;
        const char *expected;
    } cases[] = {
            {"site=roof", nullptr, R"({"site":"roof","model":"M"})"},
            {"FILE", "/data/rec/g001_433.92M_250k.cu8", R"({"tag":"g001_433.92M_250k.cu8","model":"M"})"},
            {"FILE", "C:\\rec\\g001.cu8", R"({"tag":"g001.cu8","model":"M"})"},
            {"FILE", nullptr, R"({"tag":"FILE","model":"M"})"},
            {"where=PATH", "rec/a.cu8", R"({"where":"rec/a.cu8","model":"M"})"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.arg);
        // data_tag_create takes writable characters, so each row is copied. The copy outlives the
        // tag, which is freed at the end of the same pass.
        std::string arg = c.arg;
        data_tag *tag = data_tag_create(arg.data(), nullptr);
        // data_tag_apply takes over the record and hands back the one to use from then on, so only
        // the returned record is freed.
        data_record *rec = data_tag_apply(tag, data_make("model", "", VT_STRING, "M", nullptr), c.input);
        EXPECT_EQ(jsons(rec), c.expected);
        data_free(rec);
        data_tag_free(tag);
    }
}

// "latitude" must not pass for "lat", and the "lon" and "alt" inside "nest" are not looked at: lon
// comes out as the outer 11.5 and alt is absent. Numbers become strings in the record.
TEST(DataTag, JsonFilterTakesExactKeyNames)
{
    const char *filter[] = {"lat", "lon", "alt", nullptr};
    data_record *rec = append_filtered_json(nullptr,
            R"({"class":"TPV","latitude":1,"lat":48.1,"nest":{"lon":0,"deep":[1,{"alt":2}]},"lon":11.5,"mode":"x"})",
            filter);
    EXPECT_EQ(jsons(rec), R"({"lat":"48.1","lon":"11.5"})");
    data_free(rec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(append_filtered_json(nullptr, "[1,2]", filter), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid json (3): [1,2]\n");
}

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test program. The
// argument is a local array because a string literal cannot be passed as writable text.
TEST(DataTag, RefusedArguments)
{
    EXPECT_EXIT(
            {
                char arg[] = "tcp:localhost";
                data_tag_create(arg, nullptr);
            },
            testing::ExitedWithCode(1), exactly("Host or port for tag client missing!\n"));
    EXPECT_EXIT(
            {
                char arg[] = "gpsd,color=red";
                data_tag_create(arg, nullptr);
            },
            testing::ExitedWithCode(1), exactly("Invalid key \"color\" option.\n"));
}

// gpsd reading NMEA sentences from a TCP source, as from a networked receiver.
struct gpsd_peer {
    // Members are destroyed in reverse order, so the folder with the log and the output files goes
    // after both processes.
    peers::temp_dir dir;
    peers::process source;
    peers::process daemon;
    int port = 0;

    // The ASSERT macros only return from this method, so the caller has to wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void start()
    {
        std::string socat = peers::find_program("socat");
        std::string gpsd = peers::find_program("gpsd");
        ASSERT_FALSE(socat.empty()) << "socat is not installed: run scripts/setup";
        ASSERT_FALSE(gpsd.empty()) << "gpsd is not installed: run scripts/setup";
        std::string log = dir.path + "/nmea.log";
        // NMEA packs degrees and minutes together: 4807.038 is 48 + 7.038 / 60 = 48.1173 degrees
        // and 01131.000 is 11 + 31 / 60 = 11.516666667, the values the test expects back.
        peers::write_file(log, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
                               "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
        int nmea_port = peers::free_port();
        // With fork the listener serves several connections, and the endless loop keeps sentences
        // coming for as long as a client stays connected.
        ASSERT_TRUE(source.start({socat, "TCP-LISTEN:" + std::to_string(nmea_port) + ",bind=127.0.0.1,reuseaddr,fork",
                                         "SYSTEM:while true; do cat " + log + "; sleep 0.1; done"},
                dir.path + "/socat.out"));
        ASSERT_TRUE(peers::wait_until([&] { return peers::port_open(nmea_port); }));
        // Chosen after the source is listening, so the two ports cannot turn out the same.
        port = peers::free_port();
        // -N keeps gpsd in the foreground, where the process object can hold on to it, and -n
        // makes it read the source without waiting for a client.
        ASSERT_TRUE(daemon.start({gpsd, "-N", "-n", "-b", "-S", std::to_string(port),
                                         "tcp://127.0.0.1:" + std::to_string(nmea_port)},
                dir.path + "/gpsd.out"));
        ASSERT_TRUE(peers::wait_until([&] { return peers::port_open(port); }));
    }
};

// Four tags read the same gpsd: the whole report under the default key "gps", two fields spread
// into the record, the same two as an object under "loc", and the raw sentence under "n".
TEST(DataTag, GpsdReportsFilteredIntoRecords)
{
    gpsd_peer gps;
    ASSERT_NO_FATAL_FAILURE(gps.start());
    std::string p = std::to_string(gps.port);
    std::string whole = "gpsd://127.0.0.1:" + p;
    std::string spread = "gpsd://127.0.0.1:" + p + ",lat,lon";
    std::string nested = "loc=gpsd://127.0.0.1:" + p + ",lat,lon";
    std::string nmea = "n=gpsd://127.0.0.1:" + p + ",nmea";
    net_mgr *mgr = net_mgr_create();
    testing::internal::CaptureStderr();
    data_tag *tags[] = {data_tag_create(whole.data(), mgr), data_tag_create(spread.data(), mgr),
            data_tag_create(nested.data(), mgr), data_tag_create(nmea.data(), mgr)};
    // Each tag receives the record the previous one returned, so the keys appear in the order of
    // the array.
    auto apply_all = [&] {
        data_record *rec = data_make("model", "", VT_STRING, "M", nullptr);
        for (data_tag *tag : tags) {
            rec = data_tag_apply(tag, rec, nullptr);
        }
        return rec;
    };
    // until the reports arrive the tags add what they have: nothing yet
    data_record *early = apply_all();
    EXPECT_EQ(jsons(early), R"({"model":"M","gps":"","n":""})");
    data_free(early);

    std::string json;
    // Both sentences arrive in turn under "n", so polling goes on until the GGA one is the latest.
    // The last JSON text stays in the outer variable for the checks below.
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        data_record *rec = apply_all();
        json = jsons(rec);
        data_free(rec);
        return json.find("\"n\":\"$GPGGA") != std::string::npos && json.find("\"lon\"") != std::string::npos;
    })) << json;
    std::string head = R"({"model":"M","gps":{"class":"TPV",)";
    std::string tail = R"(,"lat":"48.117300000","lon":"11.516666667","loc":{"lat":"48.117300000","lon":"11.516666667"},)"
                       R"("n":"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"})";
    // Guards the subtractions below, which would wrap around if the text were shorter than both
    // parts together.
    ASSERT_GT(json.size(), head.size() + tail.size()) << json;
    EXPECT_EQ(json.substr(0, head.size()), head);
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
    // the whole report, embedded as the object it is
    std::string report = json.substr(head.size() - 15, json.size() - tail.size() - head.size() + 15);
    EXPECT_NE(report.find(R"("lat":48.117300000,"lon":11.516666667,)"), std::string::npos) << report;
    EXPECT_EQ(report.back(), '}');
    for (data_tag *tag : tags) {
        data_tag_free(tag);
    }
    net_mgr_free(mgr);
    std::string log = testing::internal::GetCapturedStderr();
    // The moments of the connections are not fixed, so only the text before the first one is
    // compared: one announcement per tag, in order of creation.
    EXPECT_EQ(log.substr(0, log.find("GPSd Connected")),
            "Getting GPSd JSON data from 127.0.0.1 port " + p + "\nGetting GPSd JSON data from 127.0.0.1 port " + p
                    + "\nGetting GPSd JSON data from 127.0.0.1 port " + p + "\nGetting GPSd NMEA data from 127.0.0.1 port "
                    + p + "\n");
}

TEST(DataTag, ALineServiceThatVanishesIsAskedAgain)
{
    // a plain TCP line source: every complete line is read, the last
    // matching one counts, control characters never reach the record
    peers::temp_dir dir;
    std::string socat = peers::find_program("socat");
    ASSERT_FALSE(socat.empty()) << "socat is not installed: run scripts/setup";
    int port = peers::free_port();
    // Two lines match "keep" and the later one must win. The last line has no line end, so it does
    // not count as complete.
    peers::write_file(dir.path + "/lines", "skip 1\nkeep 1\nskip 2\nkeep \x1b[31m2\r\npartial");
    peers::process source;
    // Each connection gets the file once and is closed 0.2 seconds later, so the tag has to
    // reconnect again and again.
    ASSERT_TRUE(source.start({socat, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                     "SYSTEM:cat " + dir.path + "/lines; sleep 0.2"},
            dir.path + "/socat.out"));
    ASSERT_TRUE(peers::wait_until([&] { return peers::port_open(port); }));
    std::string arg = "t=tcp:127.0.0.1:" + std::to_string(port) + ",filter=keep";
    net_mgr *mgr = net_mgr_create();
    testing::internal::CaptureStderr();
    data_tag *tag = data_tag_create(arg.data(), mgr);
    std::string json;
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        // Without a record to extend the tag starts a new one, which holds an empty value until a
        // line has matched.
        data_record *rec = data_tag_apply(tag, nullptr, nullptr);
        json = jsons(rec);
        data_free(rec);
        return json != R"({"t":""})";
    }));
    // The escape character and the carriage return are dropped, while the printable rest of the
    // escape sequence stays.
    EXPECT_EQ(json, R"({"t":"keep [31m2"})");
    source.stop();
    // The condition is never met on purpose: the poll loop runs for its full limit and gives the
    // tag time for several attempts against the closed port.
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        return false;
    }, 1.5) == false);
    data_tag_free(tag);
    net_mgr_free(mgr);
    std::string log = testing::internal::GetCapturedStderr();
    // each closed connection is followed by a new one; once the source is
    // gone the refusal is said once, however often it is asked again
    std::string start = "Getting TCP custom data from 127.0.0.1 port " + std::to_string(port) + "\nGPSd Connected...\n";
    EXPECT_EQ(log.substr(0, start.size()), start);
    std::string end = "GPSd Connection failed...\nGPSd connect error: Connection refused\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    // The first and the last occurrence are the same place, so the refusal was printed once.
    EXPECT_EQ(log.find("refused"), log.rfind("refused"));
}

} // namespace
