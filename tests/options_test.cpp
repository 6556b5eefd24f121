// Option letters and configuration keywords: what each value sets, what ends
// the program and with which message, and configuration files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "help_texts.h"
#include "options.h"
#include "samp_grab.h"

#include "death_text.h"

namespace {

// The usage text is a printf format for the three defaults. It is filled in here so that the tests
// compare against what the program prints. A text beyond the buffer would be cut and no longer
// match.
std::string usage_text()
{
    char buf[8192];
    snprintf(buf, sizeof(buf), help::usage_text, DEFAULT_FREQUENCY, DEFAULT_HOP_TIME, DEFAULT_SAMPLE_RATE);
    return buf;
}

// A configuration with the option texts it was given: values point into
// them, as they point into argv or a configuration file in the program.
struct Config {
    // Owned by this struct. r_free_cfg releases what the configuration holds, and free releases
    // the struct itself.
    r_config *cfg = r_create_cfg();
    // A deque leaves its elements where they are when it grows at the end. A vector would move the
    // strings, and the pointers kept in the configuration would dangle, above all for short texts
    // stored inside the string object.
    std::deque<std::string> texts;
    Config() = default;
    // A copy would free the same configuration twice.
    Config(Config const &) = delete;
    // The body runs before the members are destroyed, so the option texts still exist while the
    // configuration is being freed.
    ~Config()
    {
        r_free_cfg(cfg);
        free(cfg);
    }
    // Keeps a missing argument (null) apart from an empty one, since many options treat them
    // differently: -v without an argument sets verbosity 5, with an empty text 0.
    void apply(int opt, const char *arg)
    {
        char *text = nullptr;
        if (arg) {
            texts.emplace_back(arg);
            text = texts.back().data();
        }
        parse_conf_option(cfg, opt, text);
    }
};

// Each test gets its own configuration through the Config base and can call apply and use cfg
// directly. Tests that go through a table mostly make a further Config per row.
struct OptionsTest : ::testing::Test, Config {};

// A callback that is never meant to find anything. Its address is what matters, because a null
// callback marks a decoder that is not built.
int decode_any(r_decoder *, bitbuffer *) { return 0; }

// The protocol numbers of the registered decoders, in registration order.
std::string registered(r_config *cfg)
{
    // The numbers are joined by blanks, so decoder 5 registered before decoder 1 gives "5 1" and
    // an empty list gives "".
    std::string numbers;
    ptr_list *list = &cfg->demod->active_decoders;
    for (unsigned i = 0; i < list->count; ++i) {
        if (!numbers.empty()) {
            numbers += ' ';
        }
        numbers += std::to_string(static_cast<r_decoder *>(list->items[i])->protocol_number);
    }
    return numbers;
}

// Five slots: 1 and 5 enabled by default, 2 disabled by default, 3 a
// placeholder, 4 a decoder that is not built. Put in place of a
// configuration's catalogue while it lives.
struct FakeCatalogue {
    r_config *cfg;
    // Zeroed first, so all fields not set in the constructor are 0 or null.
    r_decoder slots[5] = {};
    // The configuration's own table and size, kept so the destructor can put them back.
    r_decoder *own_catalogue;
    uint16_t own_size;
    // The initializers save the old table before the body replaces it.
    explicit FakeCatalogue(r_config *c)
        : cfg(c), own_catalogue(c->catalogue), own_size(c->catalogue_size)
    {
        const char *names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
        for (unsigned i = 0; i < 5; ++i) {
            slots[i].name = names[i];
            // Protocol numbers count from 1, so slot i holds protocol i + 1 and slots[3] is
            // protocol 4.
            slots[i].protocol_number = i + 1;
            slots[i].modulation = OOK_PWM;
            slots[i].decode_cb = decode_any;
        }
        slots[1].disabled = 1;
        slots[2].disabled = 3;
        slots[3].decode_cb = nullptr;
        cfg->catalogue = slots;
        cfg->catalogue_size = 5;
    }
    FakeCatalogue(FakeCatalogue const &) = delete;
    // Must run while the configuration still exists, and before it is freed, so that it never
    // refers to slots that are gone. Declaring the catalogue after its Config ensures both.
    ~FakeCatalogue()
    {
        cfg->catalogue = own_catalogue;
        cfg->catalogue_size = own_size;
    }
};

struct ProtocolTest : OptionsTest {
    // A member of the derived class is built after the Config base and destroyed before it, which
    // gives the order FakeCatalogue needs.
    FakeCatalogue fake{cfg};
};

// The list for the fake catalogue. Protocols 3 and 4 are left out, because one is a placeholder
// and the other is not built, and the star marks protocol 2.
constexpr const char *protocol_list = "\t\t= Supported device protocols =\n"
                                      "    [01]  Alpha\n"
                                      "    [02]* Beta\n"
                                      "    [05]  Epsilon\n"
                                      "\n* Disabled by default, use -R n or a conf file to enable\n";

// A fresh folder for each instance, removed with everything in it at the end, so tests neither
// meet old files nor leave any behind.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so it needs a writable string and
        // not a literal.
        std::string templ = (std::filesystem::temp_directory_path() / "ismwave-options-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Replaces a file of the same name and returns its full path. Binary mode keeps "\r\n" as
    // written, and the temporary stream is closed at the end of its statement, so the content is
    // on disk before the caller uses the path.
    std::string write(const char *name, const std::string &content) const
    {
        std::string file = (path / name).string();
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};
} // namespace

// The whole table is compared in its order, so a keyword that is added, renamed or moved has to be
// changed here too.
TEST(Options, KeywordTableNamesEveryLetterWithItsKeyword)
{
    const char *expected = "help=h verbose=v version=V config_file=c report_meta=M device=d settings=t gain=g "
                           "frequency=f hop_interval=H ppm_error=p sample_rate=s protocol=R decoder=X "
                           "register_all=G out_block_size=b level_limit=l samples_to_read=n analyze=a "
                           "analyze_pulses=A include_only=I read_file=r write_file=w overwrite_file=W "
                           "signal_grabber=S override_short=z override_long=x pulse_detect=Y output=F "
                           "output_tag=K convert=C duration=T test_data=y stop_after_successful_events=E";
    std::string table;
    // The table ends with an entry whose keyword is null.
    for (const conf_keywords *k = conf_keyword_table; k->keyword; ++k) {
        table += std::string(table.empty() ? "" : " ") + k->keyword + "=" + static_cast<char>(k->key);
    }
    EXPECT_EQ(table, expected);
}

// One option per row, applied to an untouched configuration. Among the cases: 1h23m45s is 3600 +
// 1380 + 45 = 5025 seconds, "k" and "M" are decimal factors, 2147483647 is the largest sample
// count accepted, and "Quit" is not "quit", so it leaves the flag at 0.
TEST_F(OptionsTest, ValuesReachTheirSettings)
{
    struct row {
        int opt;
        const char *arg;
        // Looks at the setting after the option was applied. Deprecated options that change
        // nothing return true here, and only their message is tested.
        std::function<bool(r_config *)> check;
        const char *message; // what goes to the error stream on the way
    } const rows[] = {
            {'v', nullptr, [](r_config *c) { return c->verbosity == 5; }, ""},
            {'v', "7", [](r_config *c) { return c->verbosity == 7; }, ""},
            // a keyword without value hands on an empty text, not a missing one
            {'v', "", [](r_config *c) { return c->verbosity == 0; }, ""},
            {'A', nullptr, [](r_config *c) { return c->demod->analyze_pulses == 1; }, ""},
            {'A', "", [](r_config *c) { return c->demod->analyze_pulses == 0; }, ""},
            {'a', "4", [](r_config *c) { return c->demod->analyzer != nullptr; }, ""},
            {'p', "-12", [](r_config *c) { return c->ppm_error == -12; }, ""},
            {'d', "rtl_tcp:host", [](r_config *c) { return !strcmp(c->dev_query, "rtl_tcp:host"); }, ""},
            {'g', "30", [](r_config *c) { return !strcmp(c->gain_str, "30"); }, ""},
            {'t', "biastee=1", [](r_config *c) { return !strcmp(c->settings_str, "biastee=1"); }, ""},
            {'y', "{25}fb2dd58", [](r_config *c) { return !strcmp(c->test_data, "{25}fb2dd58"); }, ""},
            {'r', "in_433.92M_250k.cu8", [](r_config *c) { return c->input_files.count == 1; }, ""},
            {'s', "1.024M", [](r_config *c) { return c->samp_rate == 1024000; }, ""},
            {'b', "128k", [](r_config *c) { return c->out_block_size == 128000; }, ""},
            {'n', "2147483647", [](r_config *c) { return c->samples_to_read == 2147483647u; }, ""},
            {'n', "1M", [](r_config *c) { return c->samples_to_read == 1000000u; }, ""},
            {'T', "1h23m45s", [](r_config *c) { return c->duration == 5025; }, ""},
            {'T', "0", [](r_config *c) { return c->duration == 0; },
                    "Duration '0' not a positive number; will continue indefinitely\n"},
            {'C', "customary", [](r_config *c) { return c->conversion_mode == CONVERT_CUSTOMARY; }, ""},
            {'C', "si", [](r_config *c) { return c->conversion_mode == CONVERT_SI; }, ""},
            {'E', "hop", [](r_config *c) { return c->after_successful_events_flag == 2; }, ""},
            {'E', "quit", [](r_config *c) { return c->after_successful_events_flag == 1; }, ""},
            {'E', nullptr, [](r_config *c) { return c->after_successful_events_flag == 1; }, ""},
            {'E', "Quit", [](r_config *c) { return c->after_successful_events_flag == 0; }, ""},
            {'S', "none", [](r_config *c) { return c->grab_mode == 0 && !c->demod->grabber; }, ""},
            {'S', "all", [](r_config *c) { return c->grab_mode == 1 && c->demod->grabber->size == 3145728; }, ""},
            {'S', "Unknown", [](r_config *c) { return c->grab_mode == 2 && c->demod->grabber; }, ""},
            {'S', "3", [](r_config *c) { return c->grab_mode == 3 && c->demod->grabber; }, ""},
            {'z', nullptr, [](r_config *) { return true; }, "override_short (-z) is deprecated.\n"},
            {'x', nullptr, [](r_config *) { return true; }, "override_long (-x) is deprecated.\n"},
            {'D', nullptr, [](r_config *) { return true; }, "debug option (-D) is deprecated. See -v to increase verbosity\n"},
            {'q', nullptr, [](r_config *) { return true; },
                    "quiet option (-q) is default and deprecated. See -v to increase verbosity\n"},
    };
    for (row const &r : rows) {
        // Shows a missing argument as "(none)", so a failing row can be told from the one with an
        // empty text.
        SCOPED_TRACE(std::string(1, static_cast<char>(r.opt)) + " " + (r.arg ? r.arg : "(none)"));
        Config c;
        testing::internal::CaptureStderr();
        c.apply(r.opt, r.arg);
        // The whole error stream is compared, so a row with an empty message also proves that the
        // option prints nothing.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_TRUE(r.check(c.cfg));
    }
}

// At 868.3 MHz the sample rate rises from 250000 to 1000000, but a rate other than 250000 is left
// alone. The options are applied one by one, so -s 250k after -f brings the old rate back, while
// the same option before -f has no effect.
TEST_F(OptionsTest, HighFrequencyRaisesTheDefaultRateOnlyWhileItIsTheDefault)
{
    const char *note = "\nNew defaults active, use \"-Y classic -s 250k\" for the old defaults!\n\n";
    struct {
        // Letters and arguments in the order of the command line, which is part of what is tested.
        std::vector<std::pair<int, const char *>> options;
        uint32_t rate;
        const char *message;
    } const rows[] = {
            {{{'f', "868.3M"}}, 1000000, note},
            // the rate is compared, not whether -s was given
            {{{'s', "250k"}, {'f', "868.3M"}}, 1000000, note},
            {{{'f', "868.3M"}, {'s', "250k"}}, 250000, note},
            {{{'s', "2M"}, {'f', "868.3M"}}, 2000000, ""},
            {{{'f', "433.92M"}}, 250000, ""},
    };
    for (auto const &r : rows) {
        Config c;
        std::string trace;
        testing::internal::CaptureStderr();
        for (auto const &[opt, arg] : r.options) {
            c.apply(opt, arg);
            trace += std::string(" -") + static_cast<char>(opt) + " " + arg;
        }
        // Set only now because the trace text is complete only after the loop.
        SCOPED_TRACE(trace);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(c.cfg->samp_rate, r.rate);
    }
    // The fixture's own configuration took no part in the rows, so it still has no frequency.
    EXPECT_EQ(cfg->frequencies, 0);
}

// Both lists hold 32 entries. One more is reported and dropped, and the program goes on with the
// entries it has.
TEST_F(OptionsTest, FrequenciesAndHopTimesStopAtThirtyTwo)
{
    for (int i = 0; i < 32; ++i) {
        apply('f', std::to_string(400000000 + i).c_str());
        // Starts at 1 because a hop interval of 0 ends the program.
        apply('H', std::to_string(i + 1).c_str());
    }
    testing::internal::CaptureStderr();
    apply('f', "433.92M");
    apply('H', "60");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Max number of frequencies reached 32\nMax number of hop times reached 32\n");
    EXPECT_EQ(cfg->frequencies, 32);
    // The last slot still holds 400000000 + 31, so the surplus value did not overwrite it.
    EXPECT_EQ(cfg->freq_list[31], 400000031u);
    EXPECT_EQ(cfg->hop_times, 32);
    // The last interval is 31 + 1 = 32 and not the surplus 60.
    EXPECT_EQ(cfg->hop_intervals[31], 32);
    // a bad value is refused even when the list is full
    EXPECT_EXIT(apply('H', "0"), testing::ExitedWithCode(1), exactly("-H: hop interval must be at least 1 second (0)\n"));
}

// A -Y argument is a comma-separated list, with blanks allowed after a comma and around "=". Later
// settings win over earlier ones, as "magest,ampest" ends at 0, while a repeated "verbose" adds
// up. The rows also show the limits: levels stay within -99 to 0 and minsnr within 0 to 99.
TEST_F(OptionsTest, PulseDetectorSettings)
{
    struct row {
        const char *arg;
        std::function<bool(r_config *)> check;
    } const rows[] = {
            {"autolevel", [](r_config *c) { return c->demod->auto_level == 1.0f; }},
            {"autolevel=3,squelch=2", [](r_config *c) { return c->demod->auto_level == 3.0f && c->demod->squelch_margin == 2.0f; }},
            {"squelch", [](r_config *c) { return c->demod->squelch_margin == 1.0f; }},
            {"classic", [](r_config *c) { return c->fsk_pulse_detect_mode == 0; }},
            {"minmax", [](r_config *c) { return c->fsk_pulse_detect_mode == 1; }},
            {"minmax, auto", [](r_config *c) { return c->fsk_pulse_detect_mode == 2; }},
            {"magest", [](r_config *c) { return c->demod->magnitude_estimator == 1; }},
            {"magest,ampest", [](r_config *c) { return c->demod->magnitude_estimator == 0; }},
            {"verbose,verbose", [](r_config *c) { return c->demod->detector_verbosity == 6; }},
            {"level=-20,minlevel=-30,minsnr=6", [](r_config *c) {
                 // The floats can be compared with == because small whole numbers such as -20, -30
                 // and 6 have an exact float form.
                 return c->demod->level_limit == -20.0f && c->demod->min_level == -30.0f && c->demod->min_snr == 6.0f;
             }},
            {"level = -20", [](r_config *c) { return c->demod->level_limit == -20.0f; }},
            // levels beyond what a receiver can show are held at the ends of the range
            {"level=5", [](r_config *c) { return c->demod->level_limit == 0.0f; }},
            {"level=-1e300", [](r_config *c) { return c->demod->level_limit == -99.0f; }},
            {"minlevel=-200", [](r_config *c) { return c->demod->min_level == -99.0f; }},
            {"minlevel=3", [](r_config *c) { return c->demod->min_level == 0.0f; }},
            {"minsnr=150", [](r_config *c) { return c->demod->min_snr == 99.0f; }},
            {"minsnr=-3", [](r_config *c) { return c->demod->min_snr == 0.0f; }},
            {"filter=0.3", [](r_config *c) { return c->demod->lowpass_cutoff == 0.3f; }},
            {"filter=0", [](r_config *c) { return c->demod->lowpass_cutoff == 0.0f; }},
            {"filter=120000", [](r_config *c) { return c->demod->lowpass_cutoff == 120000.0f; }},
            {"", [](r_config *c) { return c->fsk_pulse_detect_mode == 2 && c->demod->min_level == -12.1442f; }},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.arg);
        // With a new configuration for each row, a setting left by an earlier row cannot make a
        // later one pass.
        Config c;
        c.apply('Y', r.arg);
        EXPECT_TRUE(r.check(c.cfg));
    }
}

// Colon-separated parts refine a -M word and are read from left to right, so "time:usec:sec" ends
// without microseconds. Upper case is accepted, and an empty part keeps its default: "stats::30"
// has level 1 and interval 30.
TEST_F(OptionsTest, MetaOptions)
{
    struct row {
        const char *arg;
        std::function<bool(r_config *)> check;
        const char *message;
    } const rows[] = {
            {"time", [](r_config *c) { return c->report_time == REPORT_TIME_DATE; }, ""},
            {"time:iso:utc", [](r_config *c) { return c->report_time == REPORT_TIME_ISO && c->report_time_utc == 1; }, ""},
            {"TIME:UNIX:USEC", [](r_config *c) { return c->report_time == REPORT_TIME_UNIX && c->report_time_hires == 1; }, ""},
            {"time:rel", [](r_config *c) { return c->report_time == REPORT_TIME_SAMPLES; }, ""},
            {"time:off", [](r_config *c) { return c->report_time == REPORT_TIME_OFF; }, ""},
            {"time:0", [](r_config *c) { return c->report_time == REPORT_TIME_OFF; }, ""},
            // "notz" is not "no": the time stays on
            {"time:tz:notz", [](r_config *c) { return c->report_time == REPORT_TIME_DATE && c->report_time_tz == 0; }, ""},
            {"time:tz", [](r_config *c) { return c->report_time_tz == 1; }, ""},
            {"time:usec:sec", [](r_config *c) { return c->report_time_hires == 0; }, ""},
            {"time:utc:local", [](r_config *c) { return c->report_time_utc == 0; }, ""},
            {"reltime", [](r_config *c) { return c->report_time == REPORT_TIME_SAMPLES; }, ""},
            {"notime", [](r_config *c) { return c->report_time == REPORT_TIME_OFF; }, ""},
            {"hires", [](r_config *c) { return c->report_time_hires == 1; }, ""},
            {"UTC", [](r_config *c) { return c->report_time_utc == 1; }, ""},
            {"protocol", [](r_config *c) { return c->report_protocol == 1; }, ""},
            {"level", [](r_config *c) { return c->report_meta == 1; }, ""},
            {"bits", [](r_config *c) { return c->verbose_bits == 1; }, ""},
            {"description", [](r_config *c) { return c->report_description == 1; }, ""},
            {"noise", [](r_config *c) { return c->report_noise == 10; }, ""},
            {"noise:5", [](r_config *c) { return c->report_noise == 5; }, ""},
            {"stats", [](r_config *c) { return c->report_stats == 1 && c->stats_interval == 600; }, ""},
            {"stats:3:60", [](r_config *c) { return c->report_stats == 3 && c->stats_interval == 60; }, ""},
            {"stats::30", [](r_config *c) { return c->report_stats == 1 && c->stats_interval == 30; }, ""},
            // below one second there is no periodic report
            {"stats:2:0", [](r_config *c) { return c->report_stats == 2 && c->stats_interval == 0 && c->next_stats_at == 0; }, ""},
            {"stats:2:-60", [](r_config *c) { return c->stats_interval == 0; }, ""},
            {"replay", [](r_config *c) { return c->replay_speed == 1; }, ""},
            {"replay:4", [](r_config *c) { return c->replay_speed == 4; }, ""},
            {"newmodel", [](r_config *) { return true; }, "newmodel option (-M) is deprecated.\n"},
            {"oldmodel", [](r_config *) { return true; }, "oldmodel option (-M) is deprecated.\n"},
            {"yes", [](r_config *c) { return c->report_meta == 1; }, ""},
            {"whatever", [](r_config *c) { return c->report_meta == 0; }, ""},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.arg);
        Config c;
        // 7 is neither of the values the options store, so the rows that expect 0 or 1 in
        // report_meta prove that the option wrote it.
        c.cfg->report_meta = 7;
        testing::internal::CaptureStderr();
        c.apply('M', r.arg);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_TRUE(r.check(c.cfg));
    }

    apply('M', "stats:1:60");
    // Read after the option was applied, so the clock may already show the next second. The report
    // is due 60 seconds after the earlier moment, which is 59 or 60 seconds from now.
    time_t now = time(nullptr);
    EXPECT_GE(cfg->next_stats_at, now + 59);
    EXPECT_LE(cfg->next_stats_at, now + 60);
    apply('M', "protocol");
    // The "no" form has to undo the setting made just before.
    apply('M', "noprotocol");
    EXPECT_EQ(cfg->report_protocol, 0);
}

// Every way an option value ends the program, with its exact message.
TEST_F(OptionsTest, InvalidValuesEndTheProgram)
{
    char host_name[64] = {};
    gethostname(host_name, sizeof(host_name) - 1);
    // The MQTT topics use the host name up to the first dot. Without a dot, find returns npos and
    // the whole name is kept.
    std::string host = std::string(host_name).substr(0, std::string(host_name).find('.'));
    // The three topic lines that the MQTT output prints before it reports on TLS. They are shared
    // by the rows that get that far.
    std::string mqtt_topics = "MQTT: Publishing device info to MQTT topic \"ismwave/" + host
            + "/devices[/type][/model][/subtype][/channel][/id]\".\n"
              "MQTT: Publishing events info to MQTT topic \"ismwave/" + host + "/events\".\n"
              "MQTT: Publishing states info to MQTT topic \"ismwave/" + host + "/states\".\n";
    const std::string usage = usage_text();
    struct row {
        int opt;
        const char *arg;
        // The complete error output. Source names and numbers inside it, such as
        // src/output_mqtt:574, are compared too, so a change to either breaks the row. For -l the
        // suggested level follows the given limit: 100 gives -22.1 dB, and an unusable value gets
        // the suggestion for 1000, ten times as much and so 10 dB higher.
        std::string message;
    } const rows[] = {
            {'s', "0", "-s: sample rate must be above 0\n"},
            {'s', "", "-s: empty number argument\n"},
            {'s', "-5", "-s: non-negative number argument expected (-5.000000)\n"},
            {'s', "5G", "-s: number argument too big (5000000000.000000)\n"},
            {'f', "nan", "-f: invalid number argument (nan)\n"},
            {'f', "433.92X", "-f: unknown number suffix (X)\n"},
            {'f', nullptr, "-f: missing number argument\n"},
            {'b', "inf", "-b: invalid number argument (inf)\n"},
            {'n', "2147483648", "-n: number argument too big (2147483648.000000)\n"},
            {'n', "5G", "-n: number argument too big (5000000000.000000)\n"},
            {'H', "0", "-H: hop interval must be at least 1 second (0)\n"},
            {'H', "-1m", "-H: hop interval must be at least 1 second (-60)\n"},
            {'H', "5x", "-H: unknown time suffix (x)\n"},
            {'T', "", "-T: empty time argument\n"},
            {'T', "1:2:3:4", "-T: too many colons (use HH:MM[:SS]))\n"},
            {'C', "SI", "Invalid conversion mode SI\n" + usage},
            {'C', nullptr, usage},
            {'t', nullptr, "test_mode (-t) is deprecated. Use -S none|all|unknown|known\n"},
            {'t', "-x", "test_mode (-t) is deprecated. Use -S none|all|unknown|known\n"},
            {'G', nullptr, "register_all (-G) is deprecated. Use -R or a config file to enable additional protocols.\n"},
            {'I', "x", "include_only (-I) is deprecated. Use -S none|all|unknown|known\n"},
            {'U', nullptr, "UTC mode option (-U) is deprecated. Please use \"-M utc\".\n"},
            {'m', "1", "sample mode option is deprecated.\n" + usage},
            {'l', "100", "\n\tLevel limit has changed from \"-l 100\" to \"-Y level=-22.1\" in dB.\n\n"},
            {'l', "-5", "\n\tLevel limit has changed from \"-l 1000\" to \"-Y level=-12.1\" in dB.\n\n"},
            {'l', nullptr, "\n\tLevel limit has changed from \"-l 1000\" to \"-Y level=-12.1\" in dB.\n\n"},
            {'Y', nullptr, usage},
            {'Y', "classic,foo,level=-5", "Unknown pulse detector setting: foo,level=-5\n" + usage},
            {'Y', "autolevels", "Unknown pulse detector setting: autolevels\n" + usage},
            {'Y', "level", "-Y level: missing number argument\n"},
            {'Y', "level=", "-Y level: empty number argument\n"},
            {'Y', "minsnr=abc", "-Y minsnr: invalid number argument (abc)\n"},
            {'Y', "minlevel=inf", "-Y minlevel: invalid number argument (inf)\n"},
            {'Y', "filter=-0.5", "-Y filter: cutoff must be 0 (automatic) or positive (-0.500000)\n"},
            {'Y', "filter=1e10", "-Y filter: number argument too big (10000000000.000000)\n"},
            {'S', nullptr, usage},
            {'a', nullptr, "\n\tUse -a for testing only. Enable with -a 4 if you really mean it.\n\n"},
            {'a', "3", "\n\tUse -a for testing only. Enable with -a 4 if you really mean it.\n\n"},
            {'M', "time:bogus", "Unknown time format option: bogus\n" + std::string(help::meta_help_text)},
            // a "," does not separate time options: from it on the rest is one unknown option
            {'M', "time:iso,utc", "Unknown time format option: ,utc\n" + std::string(help::meta_help_text)},
            {'M', "time:iso,utc:x", "Unknown time format option: ,utc:x\n" + std::string(help::meta_help_text)},
            {'M', "time,iso", "Unknown time format option: ,iso\n" + std::string(help::meta_help_text)},
            {'F', "bogus", "Invalid output format bogus\n" + usage},
            {'F', "log,x=1", "Unknown output option \",x=1\"\n"},
            {'F', "kv,v=", "Invalid output option \",v=\"\n"},
            {'F', "json,v", "Unknown output option \",v\"\n"},
            {'F', "syslog,v=x", "Invalid output option \",v=x\"\n"},
            {'F', "syslog:[::1:514", "Malformed Ipv6 address!\n"},
            {'F', "http:[::1", "Malformed Ipv6 address!\n"},
            {'F', "rtl_tcp:[", "Malformed Ipv6 address!\n"},
            {'F', "mqtt:[::1", "Malformed Ipv6 address!\n"},
            // the output announces where it publishes before it reads its options
            {'F', "mqtt://host,foo=1",
                    "MQTT: Publishing MQTT data to host port 1883\nsrc/output_mqtt:574: Invalid key \"foo\" option.\n"},
            {'F', "mqtt, usechannel = afterid",
                    "MQTT: Publishing MQTT data to localhost port 1883\n"
                    "MQTT: \"usechannel=...\" has been removed. Use a topic format string:\n"
                    "MQTT: for \"afterid\"   use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/id][/channel]\"\n"
                    "MQTT: for \"beforeid\"  use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/channel][/id]\"\n"
                    "MQTT: for \"replaceid\" use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/channel]\"\n"
                    "MQTT: for \"no\"        use e.g. \"devices=ismwave/[hostname]/devices[/type][/model][/subtype][/id]\"\n"},
            {'F', "mqtts://host",
                    "MQTT: Publishing MQTT data to host port 8883 (TLS)\n" + mqtt_topics
                            + "MQTT: TLS CA certificate: *\nMQTT: mqtts (TLS) not available\n"},
            {'F', "mqtt://host,TLS_CA_CERT=ca.pem,tls_psk_key=secret",
                    "MQTT: Publishing MQTT data to host port 1883\n" + mqtt_topics
                            + "MQTT: TLS CA certificate: ca.pem\nMQTT: TLS PSK key given\nMQTT: mqtts (TLS) not available\n"},
            {'F', "influx://localhost:8086/write",
                    "src/output_influx:481: Invalid URL to InfluxDB specified. No query parameters specified. "
                    "Something like \"influx://<host>/write?org=<org>&bucket=<bucket>\" required at least.\n"},
            {'F', "influx://",
                    "src/output_influx:481: Invalid URL to InfluxDB specified. No host specified. No path component specified. "
                    "No query parameters specified. Something like \"influx://<host>/write?org=<org>&bucket=<bucket>\" required at least.\n"},
            {'F', "influx://h/write?db=x,token=t,bucket=b", "src/output_influx:502: Invalid key \"bucket\" option.\n"},
            {'K', "tcp:localhost", "Host or port for tag client missing!\n"},
            {'K', "foo=tcp::4000", "Host or port for tag client missing!\n"},
            {'K', "gpsd,lat,retain=1", "Invalid key \"retain\" option.\n"},
            {'K', "gpsd:[::1", "Malformed Ipv6 address!\n"},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(std::string(1, static_cast<char>(r.opt)) + " " + (r.arg ? r.arg : "(none)"));
        // The option is applied in a child process, so the parent's configuration stays as it was
        // and all rows can share it.
        EXPECT_EXIT(apply(r.opt, r.arg), testing::ExitedWithCode(1), exactly(r.message));
    }
}

// The text outputs kv, log and logfile start at level 8 and count as log outputs, while json and
// csv start at 0 and do not. An option "v=" replaces the level without changing that count.
TEST_F(OptionsTest, OutputsTakeTheirLogLevelAndFile)
{
    struct {
        const char *arg;
        int log_level;
        int log_output_given;
    } const rows[] = {
            {"kv", 8, 1}, {"kv,v=5", 5, 1}, {"kv, v = 3", 3, 1}, {"log", 8, 1}, {"logfile", 8, 1},
            {"json", 0, 0}, {"json:-", 0, 0}, {"csv", 0, 0}, {"csv,v=6", 6, 0},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.arg);
        Config c;
        c.apply('F', r.arg);
        ASSERT_EQ(c.cfg->output_list.count, 1u);
        // The list stores untyped pointers, so each entry has to be cast back before its level can
        // be read.
        auto *output = static_cast<data_output *>(c.cfg->output_list.items[0]);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->log_level, r.log_level);
        EXPECT_EQ(c.cfg->log_output_given, r.log_output_given);
    }

    // null leaves an empty entry, so that no default output is added
    apply('F', "null");
    ASSERT_EQ(cfg->output_list.count, 1u);
    EXPECT_EQ(cfg->output_list.items[0], nullptr);
    EXPECT_EQ(cfg->log_output_given, 0);

    // a named file is appended to, once for each output naming it
    TempDir dir;
    // The existing line has to survive, which shows that the file is appended to and not emptied.
    std::string path = dir.write("out.json", "old\n");
    Config c;
    c.apply('F', ("json:" + path).c_str());
    c.apply('F', ("json:" + path).c_str());
    ASSERT_EQ(c.cfg->output_list.count, 2u);
    // named files open once every option is known
    EXPECT_EQ(c.cfg->output_list.items[0], nullptr);
    // Fills the empty entries of named files in place, so each output keeps the position its
    // option gave it.
    open_output_files(c.cfg);
    data_record *record = data_make("model", "", VT_STRING, "Test", nullptr);
    data_output_print(static_cast<data_output *>(c.cfg->output_list.items[0]), record);
    data_output_print(static_cast<data_output *>(c.cfg->output_list.items[1]), record);
    data_free(record);
    // The outputs stay open until the Config is destroyed, so their buffers must be written out
    // before the file is read back.
    fflush(nullptr);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    // Both outputs end up after the old line without overwriting each other, even though each was
    // opened separately on the same path.
    EXPECT_EQ(content.str(), "old\n{\"model\" : \"Test\"}\n{\"model\" : \"Test\"}\n");

    // The folder "no" does not exist, so opening must fail. Naming the file is still accepted, and
    // the error comes from open_output_files.
    apply('F', ("csv:" + (dir.path / "no" / "such.csv").string()).c_str());
    EXPECT_EXIT(open_output_files(cfg), testing::ExitedWithCode(1), exactly("ismwave: failed to open output file\n"));
}

// -w refuses a file that exists and -W empties it. Four dumpers are set up together so that one
// call opens them all.
TEST_F(OptionsTest, DumpersCreateNewFilesOrOverwrite)
{
    TempDir dir;
    auto size_of = [](std::string const &file) { return std::filesystem::file_size(file); };
    std::string old_file = dir.write("old_433.92M_250k.cu8", "xyz");
    std::string fresh = (dir.path / "new_433.92M_250k.cu8").string();
    // The capitals matter: only the lower-case ending selects a sigrok export, so this one is
    // opened as an ordinary dump file.
    std::string capitals = (dir.path / "capture.SR").string();
    {
        // The block closes the dump files with its Config, so the sizes and the VCD text are
        // checked after everything has been written.
        Config c;
        c.apply('W', old_file.c_str());
        c.apply('w', fresh.c_str());
        c.apply('w', capitals.c_str()); // not a sigrok export
        // The file name has no ending to tell the format, so the prefix has to.
        c.apply('w', ("vcd:" + (dir.path / "p").string()).c_str());
        EXPECT_EQ(c.cfg->demod->dump_targets.count, 4u);
        open_output_files(c.cfg);
        // The first configuration has just created this file, so a second run with the same -w
        // finds it in the way.
        Config again;
        again.apply('w', fresh.c_str());
        EXPECT_EXIT(open_output_files(again.cfg), testing::ExitedWithCode(1),
                exactly("Output file " + fresh + " already exists, exiting\n"));
        // the VCD header waits for the input's sample rate
        EXPECT_EQ(std::filesystem::file_size(dir.path / "p"), 0u);
        // Stands in for the rate known once the input is open. The header text shows it as
        // 1.024MHz.
        c.cfg->samp_rate = 1024000;
        write_vcd_headers(c.cfg);
    }
    EXPECT_EQ(size_of(old_file), 0u);
    EXPECT_EQ(size_of(fresh), 0u);
    EXPECT_EQ(size_of(capitals), 0u);
    std::ifstream vcd(dir.path / "p");
    std::string line;
    // Skips the header lines before the comment. The line found stays in the variable for the
    // check below, and if there is none the check fails.
    while (std::getline(vcd, line) && line.rfind("$comment", 0) != 0) {
    }
    EXPECT_EQ(line, "$comment Acquisition at 1.024MHz Hz $end");
    std::getline(vcd, line);
    EXPECT_EQ(line, "$timescale 100 ns $end");

    // -W permits overwriting but does not create missing folders.
    apply('W', (dir.path / "no" / "such.cu8").string().c_str());
    EXPECT_EXIT(open_output_files(cfg), testing::ExitedWithCode(1),
            exactly("Failed to open " + (dir.path / "no" / "such.cu8").string() + "\n"));
}

// Nothing is opened for writing before every output has been checked
// against every input, so a refused run leaves all files as they were.
TEST_F(OptionsTest, OutputsThatAreInputsAreRefused)
{
    // The files are all made before the rows run and are shared by them. Each row applies its
    // options here in the parent, and only the opening takes place in a child process.
    TempDir dir;
    std::string input = dir.write("in_433.92M_250k.cu8", "samples");
    std::string link = (dir.path / "link.cu8").string();
    // Two names for the same file with different paths, so comparing the texts of the paths would
    // not notice that output and input are one.
    std::filesystem::create_hard_link(input, link);
    std::string codes = dir.write("codes.txt", "{8}ff\n");
    // This file does not exist, so here the check has to recognise two spellings of one path
    // without a file to look at.
    std::string fresh = (dir.path / "fresh.cu8").string();
    std::string other = (dir.path / "other.json").string();
    struct {
        const char *name;
        std::vector<std::pair<int, std::string>> options;
        // The name as the message prints it. A dumper keeps its format prefix, as in "cs8:", while
        // an -F output is named by its path alone.
        std::string refused;
    } const rows[] = {
            {"-W onto the input", {{'r', input}, {'W', input}}, input},
            {"-W first, the input after it", {{'W', input}, {'r', input}}, input},
            {"a hard link of the input", {{'r', input}, {'W', "cs8:" + link}}, "cs8:" + link},
            {"a format prefix on the input", {{'r', "cu8:" + link}, {'W', input}}, input},
            {"-F json onto the input", {{'F', "json:" + other}, {'F', "kv:" + input}, {'r', input}}, input},
            {"-F onto the test data file", {{'y', "@" + codes}, {'F', "log:" + codes}}, codes},
            {"a path that does not exist yet", {{'r', fresh}, {'w', dir.path.string() + "/./fresh.cu8"}},
                    dir.path.string() + "/./fresh.cu8"},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        Config c;
        // The order of the options is kept, because an output may be named before the input it
        // collides with.
        for (auto const &[opt, arg] : r.options) {
            c.apply(opt, arg.c_str());
        }
        // What the child does to the disk would remain visible here, which is what makes the
        // checks after the loop meaningful for all rows.
        EXPECT_EXIT(open_output_files(c.cfg), testing::ExitedWithCode(1),
                exactly("Output file " + r.refused + " is an input file, exiting\n"));
    }
    // Still the seven bytes of "samples": no row emptied or extended it.
    EXPECT_EQ(std::filesystem::file_size(input), 7u);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // One row names this output before the refused one, so its absence shows that nothing was
    // opened ahead of the check.
    EXPECT_FALSE(std::filesystem::exists(other));

    // another file of the same folder is fine
    Config c;
    c.apply('r', input.c_str());
    c.apply('w', fresh.c_str());
    open_output_files(c.cfg);
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

// A sigrok export is five channel dumpers whose files are made only when
// samples are about to flow; an existing archive is refused unless -W.
TEST_F(OptionsTest, SigrokExportsSetUpTheirChannelsAndMakeNothingYet)
{
    TempDir dir;
    std::string fresh = (dir.path / "x.sr").string();
    // Its four bytes are counted again at the end to show that the archive was left alone.
    std::string old_export = dir.write("old.sr", "keep");
    {
        // Limits the first export to this block. The fixture's configuration has none yet and is
        // used for the existing archive below.
        Config c;
        c.apply('w', fresh.c_str());
        EXPECT_STREQ(c.cfg->sigrok_path, fresh.c_str());
        // Plain -w only writes the archive. -W also asks for the viewer, as the end of the test
        // shows.
        EXPECT_EQ(c.cfg->sigrok_open_viewer, 0);
        std::string channels;
        for (unsigned i = 0; i < c.cfg->demod->dump_targets.count; ++i) {
            auto *d = static_cast<file_info *>(c.cfg->demod->dump_targets.items[i]);
            // The channel is set up but has no file yet. Code that walks the dumpers at this stage
            // must expect a null file.
            EXPECT_EQ(d->file, nullptr);
            channels += std::string(d->spec) + " ";
        }
        EXPECT_EQ(channels, "U8:LOGIC:logic-1-1 F32:I:analog-1-4-1 F32:Q:analog-1-5-1 F32:AM:analog-1-6-1 F32:FM:analog-1-7-1 ");
        // A configuration that already has an export refuses a second one, even with -W, and says
        // so instead of replacing the first.
        EXPECT_EXIT(c.apply('W', old_export.c_str()), testing::ExitedWithCode(1),
                exactly("Only one sigrok export per run: " + old_export + " refused, exiting\n"));
    }
    EXPECT_EXIT(apply('w', old_export.c_str()), testing::ExitedWithCode(1),
            exactly("Output file " + old_export + " already exists, exiting\n"));
    // The refusal above happened in a child process, so this configuration still has no export and
    // can take the path.
    apply('W', old_export.c_str());
    EXPECT_EQ(cfg->sigrok_open_viewer, 1);
    size_t files = 0;
    for ([[maybe_unused]] auto const &entry : std::filesystem::directory_iterator(dir.path)) {
        ++files;
    }
    // A count of one also shows that the export named x.sr and its channels have left no file in
    // the folder.
    EXPECT_EQ(files, 1u) << "only old.sr, untouched";
    EXPECT_EQ(std::filesystem::file_size(old_export), 4u);
}

// This output goes into raw_output_list, not into output_list with the record outputs.
TEST_F(OptionsTest, RtlTcpOutputListensWhereItIsToldAndAnnouncesIt)
{
    EXPECT_EXIT(apply('F', "rtl_tcp:[::1"), testing::ExitedWithCode(1), exactly("Malformed Ipv6 address!\n"));
    testing::internal::CaptureStderr();
    // Port 0 lets the system choose a free port, so the test cannot collide with another server.
    apply('F', "rtl_tcp:127.0.0.1:0");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(cfg->raw_output_list.count, 1u);
    EXPECT_NE(cfg->raw_output_list.items[0], nullptr);
    const std::string start = "rtl_tcp server: Starting rtl_tcp server at 127.0.0.1 port 0\n"
                              "rtl_tcp server: Serving rtl_tcp on address 127.0.0.1 ";
    // The chosen port follows this text and is not known beforehand, so only the beginning is
    // compared.
    EXPECT_EQ(err.substr(0, start.size()), start);
}

// The first analyzer is installed in the test process. The child inherits it, and the second one
// ends there with the same message as a -a without the 4.
TEST_F(OptionsTest, SecondTextAnalyzerIsRefused)
{
    apply('a', "4");
    EXPECT_EXIT(apply('a', "4"), testing::ExitedWithCode(1),
            exactly("\n\tUse -a for testing only. Enable with -a 4 if you really mean it.\n\n"));
}

// The HTTP server's options are checked before it listens.
TEST_F(OptionsTest, HttpOptionsAreCheckedBeforeTheServerStarts)
{
    struct row {
        // An option without "=" arrives as an empty value, which is why the plain "ui" is refused
        // as the address "".
        const char *arg;
        const char *message;
    } const rows[] = {
            {"http:127.0.0.1:0,foo=1", "HTTP server: Invalid key \"foo\" option.\n"},
            {"http,ui=ftp://x/", "HTTP server: Invalid ui address \"ftp://x/\", expected http://... or https://...\n"},
            {"http,ui", "HTTP server: Invalid ui address \"\", expected http://... or https://...\n"},
            {"http,origin=evil.example", "HTTP server: Invalid origin \"evil.example\", expected http://<host>[:<port>]\n"},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.arg);
        // The exact comparison also covers the order: a server that had begun to listen first
        // would have added its own lines.
        EXPECT_EXIT(apply('F', r.arg), testing::ExitedWithCode(1), exactly(r.message));
    }
}

// Asking for help is not an error, so the status is 0, unlike the 1 of a refused value. Some
// options take a missing argument as the request, others need "help" or "?".
TEST_F(OptionsTest, HelpRequestsPrintTheirTextAndEndWithStatusZero)
{
    struct row {
        int opt;
        const char *arg;
        // EXPECT_EXIT looks at the error stream, so the empty text for -V says only that nothing
        // is printed there.
        std::string text;
    } const rows[] = {
            {'h', nullptr, usage_text()},
            {'V', nullptr, ""},
            {'d', "help", help::device_help_text},
            {'g', "?", help::gain_help_text},
            {'F', nullptr, help::output_help_text},
            {'M', nullptr, help::meta_help_text},
            {'K', nullptr, help::tag_help_text},
            {'r', nullptr, file_info_read_help()},
            {'w', nullptr, file_info_write_help()},
            {'W', "help", file_info_write_help()},
            {'X', nullptr, help::flex_help_text},
            // the flexible decoder also takes an empty text and any start of "help"
            {'X', "", help::flex_help_text},
            {'X', "h", help::flex_help_text},
            {'X', "HeL", help::flex_help_text},
            {'X', "?", help::flex_help_text},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(std::string(1, static_cast<char>(r.opt)) + " " + (r.arg ? r.arg : "(none)"));
        EXPECT_EXIT(apply(r.opt, r.arg), testing::ExitedWithCode(0), exactly(r.text));
    }
}

// With defaults 1 and 5, a first positive number or 0 starts from an empty set, while a first
// negative number starts from the defaults and removes one: "-1" leaves "5". Removing protocol 4,
// which is not built, changes nothing.
TEST_F(ProtocolTest, SelectionReplacesOrTrimsTheDefaultSet)
{
    struct {
        std::vector<const char *> args;
        const char *registered;
    } const rows[] = {
            {{"5", "1"}, "5 1"},
            {{"0", "5"}, "5"},
            {{"2"}, "2"},
            {{"-1"}, "5"},
            {{"-1", "-5"}, ""},
            {{"-4"}, "1 5"},
            // a configuration value keeps its trailing blanks
            {{"5  "}, "5"},
            {{"v"}, ""},
    };
    for (auto const &r : rows) {
        Config c;
        // In place before the first -R, because that option already reads the catalogue. Declared
        // after the Config, so it restores the old table before the configuration is freed.
        FakeCatalogue catalogue(c.cfg);
        std::string trace;
        testing::internal::CaptureStderr();
        for (const char *arg : r.args) {
            c.apply('R', arg);
            trace += std::string(" -R ") + arg;
        }
        // Drops the messages of the selection, which are not the subject here. Fetching them also
        // ends the capture.
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(trace);
        EXPECT_EQ(registered(c.cfg), r.registered);
        // "v" sets only verbosity and selects no protocol, so the defaults are still to be
        // registered later. In every other row the first argument is a selection, and the defaults
        // must not be added to it.
        EXPECT_EQ(c.cfg->skip_default_decoders, strcmp(r.args[0], "v") != 0);
    }
}

TEST_F(ProtocolTest, ZeroDisablesAllAndArgumentsReachTheDecoder)
{
    // Registers what remains of the defaults, so that the following 0 has something to clear.
    apply('R', "-1");
    testing::internal::CaptureStderr();
    apply('R', "0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disabling all device decoders.\n");
    EXPECT_EQ(registered(cfg), "");
    apply('R', "5:vv");
    // Stops the test if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(registered(cfg), "5");
    // One step of verbosity for each "v" after the colon.
    EXPECT_EQ(static_cast<r_decoder *>(cfg->demod->active_decoders.items[0])->verbose, 2);
}

// A missing argument and "help" list the protocols with status 0. Refused numbers print a reason
// and then the same list with status 1.
TEST_F(ProtocolTest, HelpAndRefusals)
{
    EXPECT_EXIT(apply('R', nullptr), testing::ExitedWithCode(0), exactly(protocol_list));
    EXPECT_EXIT(apply('R', "help"), testing::ExitedWithCode(0), exactly(protocol_list));
    struct {
        const char *arg;
        // The catalogue has five slots, so 6 and -6 are too large, while 3 is within range but a
        // placeholder. -2147483648 has no positive counterpart in a 32-bit int, and it must still
        // be reported as out of range.
        const char *message;
    } const rows[] = {
            {"6", "Protocol number specified (6) is larger than number of protocols\n\n"},
            {"-6", "Protocol number specified (-6) is larger than number of protocols\n\n"},
            {"3", "Protocol number specified (3) is invalid\n\n"},
            {"-3", "Protocol number specified (-3) is invalid\n\n"},
            {"4", "Protocol number specified (4) is not available yet\n\n"},
            {"foo", "Protocol number specified (foo) is invalid\n\n"},
            {"5x", "Protocol number specified (5x) is invalid\n\n"},
            {"", "Protocol number specified () is invalid\n\n"},
            {"99999999999", "Protocol number specified (99999999999) is invalid\n\n"},
            {"-2147483648", "Protocol number specified (-2147483648) is larger than number of protocols\n\n"},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.arg);
        EXPECT_EXIT(apply('R', r.arg), testing::ExitedWithCode(1), exactly(std::string(r.message) + protocol_list));
    }
}

// Covers comments, blank lines, leading blanks, Windows line ends, values in braces and a last
// line without a line end, all in one file.
TEST_F(OptionsTest, ConfigurationFileSyntax)
{
    TempDir dir;
    std::string path = dir.write("a.conf",
            "# a comment line\n"
            "\n"
            "  frequency   433.92M   # trailing comment\n"
            "sample_rate 1M\r\n"
            "settings {antenna=A,\n"
            "          bandwidth=4.5M}  # braces span lines\n"
            "device {rtl_tcp:{x}}\n"
            "verbose\n"
            "analyze_pulses\n"
            "report_meta stats:2:60");
    // The file text has to live as long as the configuration, because settings such as dev_query
    // point into it.
    parse_conf_file(cfg, path.c_str());
    EXPECT_EQ(cfg->frequencies, 1);
    // 433.92M is 433920000 Hz, without the blanks and the comment that follow it.
    EXPECT_EQ(cfg->freq_list[0], 433920000u);
    EXPECT_EQ(cfg->samp_rate, 1000000u);
    // the values still point into the file's text after it was read
    EXPECT_STREQ(cfg->settings_str, "antenna=A,\n          bandwidth=4.5M");
    // The outer pair of braces is removed and the inner one belongs to the value.
    EXPECT_STREQ(cfg->dev_query, "rtl_tcp:{x}");
    // A keyword alone hands on an empty text, so this is verbosity 0 and not the 5 that -v without
    // an argument sets.
    EXPECT_EQ(cfg->verbosity, 0);
    EXPECT_EQ(cfg->demod->analyze_pulses, 0);
    EXPECT_EQ(cfg->report_stats, 2);
    EXPECT_EQ(cfg->stats_interval, 60);

    // without its closing brace a value runs to the end of the text
    Config c;
    // A known starting value. It would become 2000000 if the sample_rate line were read as a
    // setting instead of as part of the unclosed value.
    c.cfg->samp_rate = 250000;
    parse_conf_file(c.cfg, dir.write("b.conf", "settings {a=1\nsample_rate 2M\n").c_str());
    // Without a partner the opening brace is kept as part of the text, along with the line ends.
    EXPECT_STREQ(c.cfg->settings_str, "{a=1\nsample_rate 2M\n");
    EXPECT_EQ(c.cfg->samp_rate, 250000u);

    // These names mean that no file is wanted, so nothing is opened and nothing is reported.
    for (const char *none : {"", "null", "0"}) {
        testing::internal::CaptureStderr();
        parse_conf_file(c.cfg, none);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << none;
    }
    std::string missing = (dir.path / "missing.conf").string();
    testing::internal::CaptureStderr();
    // A file that is not there is reported, but the program goes on. The test itself would end
    // here otherwise.
    apply('c', missing.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to stat \"" + missing + "\"\n");

    // The first line is applied before the second is read: the sample rate is still 250000 at this
    // point, so 868M prints the note about the new defaults ahead of the error.
    std::string unknown = dir.write("c.conf", "frequency 868M\nfrequenzy 433.92M\n");
    EXPECT_EXIT(parse_conf_file(c.cfg, unknown.c_str()), testing::ExitedWithCode(1),
            exactly("\nNew defaults active, use \"-Y classic -s 250k\" for the old defaults!\n\n"
                    "Unknown keyword \"frequenzy\"\n"
                    + usage_text()));
}

// An included file takes effect at the place of its config_file line, so whichever sample_rate
// comes last wins: the outer 3M in the first row, the inner 2M in the second.
TEST_F(OptionsTest, ConfigurationFilesIncludeOthersWhereTheyAreNamed)
{
    TempDir dir;
    std::string inner = dir.write("inner.conf", "sample_rate 2M\n");
    struct {
        std::string text;
        uint32_t rate;
    } const rows[] = {
            {"config_file " + inner + "\nsample_rate 3M\n", 3000000},
            {"sample_rate 3M\nconfig_file " + inner + "\n", 2000000},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.text);
        Config c;
        // Each pass overwrites the same outer.conf. The path text is a temporary, which works
        // because apply keeps its own copy.
        c.apply('c', dir.write("outer.conf", r.text).c_str());
        EXPECT_EQ(c.cfg->samp_rate, r.rate);
    }

    // The path is formed before the file is written because the file has to name itself.
    std::string loop = (dir.path / "loop.conf").string();
    dir.write("loop.conf", "config_file " + loop + "\n");
    // A file that includes itself would recurse without end. The depth limit of 8 turns that into
    // an error naming the file.
    EXPECT_EXIT(apply('c', loop.c_str()), testing::ExitedWithCode(1),
            exactly("Configuration files nested too deeply (more than 8) at \"" + loop + "\"\n"));
}

// The bundled file parses as it is, and taking the "#" from each line that
// shows a default ("#keyword value") leaves every setting at its default.
TEST(Options, BundledConfigurationFileShowsTheDefaults)
{
    // The test may be started from any folder, so the source tree is found through the environment
    // and not through a relative path.
    const char *source_dir = getenv("ISMWAVE_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "ISMWAVE_SOURCE_DIR names the source tree";
    std::string bundled = std::string(source_dir) + "/conf/ismwave.conf";
    std::ifstream in(bundled);
    ASSERT_TRUE(in) << bundled;
    std::stringstream text;
    text << in.rdbuf();

    std::string defaults;
    std::set<std::string> mentioned;
    std::string line;
    std::istringstream lines(text.str());
    while (std::getline(lines, line)) {
        // A lone "#" and lines that are not comments have no keyword to offer.
        if (line.size() < 2 || line[0] != '#') {
            continue;
        }
        // "#keyword value" shows a default, "# keyword value" an example
        bool shows_default = line[1] != ' ';
        size_t start = shows_default ? 1 : 2;
        // Finds the end of the keyword. In "#sample_rate 250k" start is 1 and end is 12, which
        // gives the 11 letters of sample_rate. In "# frequency 868M" start is 2 and end is 11.
        size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", start);
        // Skips lines that do not begin with a lower-case word followed by a blank or the end of
        // the line. The npos test comes first because npos is not a valid index.
        if (end == start || (end != std::string::npos && line[end] != ' ')) {
            continue;
        }
        // Ordinary prose adds its first word too. That does no harm, because the set is only
        // searched for keywords of the table. If end is npos the count is huge and substr stops at
        // the end of the line.
        mentioned.insert(line.substr(start, end - start));
        if (shows_default) {
            // Drops just the "#", so the rest is a valid configuration line with its value and any
            // trailing comment.
            defaults += line.substr(1) + "\n";
        }
    }
    // Every keyword the program knows has to appear in the bundled file, as a default or as an
    // example.
    for (const conf_keywords *k = conf_keyword_table; k->keyword; ++k) {
        EXPECT_TRUE(mentioned.count(k->keyword)) << k->keyword << " is missing";
    }

    // Three configurations are compared: one untouched, one that read the bundled file, and one
    // that read the lines with their "#" removed.
    Config fresh;
    Config as_is;
    Config uncommented;
    TempDir dir;
    testing::internal::CaptureStderr();
    parse_conf_file(as_is.cfg, bundled.c_str());
    parse_conf_file(uncommented.cfg, dir.write("defaults.conf", defaults).c_str());
    // Both files must be read without any message. Deprecated keywords or unusual rates shown as
    // defaults would print something here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The file as delivered adds no frequency and no output, so the program's own defaults still
    // apply.
    EXPECT_EQ(as_is.cfg->frequencies, 0);
    EXPECT_EQ(as_is.cfg->output_list.count, 0u);
    r_config const &d = *fresh.cfg;
    // Checks both files against the untouched configuration, so a changed default in the program
    // fails here until the bundled file follows. A new setting with a default needs a line of its
    // own in this list.
    for (r_config const *c : {as_is.cfg, uncommented.cfg}) {
        EXPECT_EQ(c->verbosity, d.verbosity);
        EXPECT_EQ(c->samp_rate, d.samp_rate);
        EXPECT_EQ(c->ppm_error, d.ppm_error);
        EXPECT_EQ(c->out_block_size, d.out_block_size);
        EXPECT_EQ(c->samples_to_read, d.samples_to_read);
        EXPECT_EQ(c->conversion_mode, d.conversion_mode);
        EXPECT_EQ(c->grab_mode, d.grab_mode);
        EXPECT_EQ(c->duration, d.duration);
        EXPECT_EQ(c->after_successful_events_flag, d.after_successful_events_flag);
        EXPECT_EQ(c->fsk_pulse_detect_mode, d.fsk_pulse_detect_mode);
        EXPECT_EQ(c->skip_default_decoders, d.skip_default_decoders);
        EXPECT_EQ(c->demod->analyze_pulses, d.demod->analyze_pulses);
        EXPECT_EQ(c->demod->magnitude_estimator, d.demod->magnitude_estimator);
        EXPECT_EQ(c->demod->level_limit, d.demod->level_limit);
        EXPECT_EQ(c->demod->min_level, d.demod->min_level);
        EXPECT_EQ(c->demod->min_snr, d.demod->min_snr);
        EXPECT_EQ(c->demod->auto_level, d.demod->auto_level);
        EXPECT_EQ(c->demod->squelch_margin, d.demod->squelch_margin);
        EXPECT_EQ(c->demod->lowpass_cutoff, d.demod->lowpass_cutoff);
        EXPECT_EQ(c->demod->detector_verbosity, d.demod->detector_verbosity);
    }
    // frequency, hop interval, device, gain and output name what applies when they are left out
    r_config const &u = *uncommented.cfg;
    // Unlike the settings above, these are empty or null in a new configuration, so the
    // uncommented file is compared with the values the program falls back to.
    EXPECT_EQ(u.frequencies, 1);
    EXPECT_EQ(u.freq_list[0], DEFAULT_FREQUENCY);
    EXPECT_EQ(u.hop_times, 1);
    EXPECT_EQ(u.hop_intervals[0], DEFAULT_HOP_TIME);
    EXPECT_STREQ(u.dev_query, "0");
    EXPECT_STREQ(u.gain_str, "0");
    EXPECT_EQ(u.output_list.count, 1u);
}

// No value of any option may crash the program: it applies the value or ends
// with status 0 or 1. Values that name files are used inside a scratch folder.
TEST(Options, NoValueCrashesAnyOption)
{
    // Every letter is tried with each of the common values: 39 letters times 12 values are 468
    // cases before the specific ones. A new option has to be added here by hand.
    const std::string letters = "hVvqDcxzpaAISmMrwWldtfHgsbnRXFKCTUGyEY?";
    const std::string long_text(5000, '7');
    // Values that break careless parsing: the empty text, numbers just past 32 bits (4294967296 is
    // 2^32 and -2147483649 is one below the smallest int), an exponent no double can hold, printf
    // conversions that would be acted on if the text were used as a format, and a very long text.
    std::vector<std::string> common = {
            "", "99999999999999999999", "-99999999999999999999", "x%n%s{[:,=", ",,,:::", "-", long_text,
            "4294967296", "-2147483649", "1e999", "0x7fffffff", " \t ",
    };
    // Texts shaped for one option, so they get past its first checks and reach the parsing of
    // addresses, levels and lists.
    std::vector<std::pair<char, std::string>> specific = {
            {'F', "mqtt:[::1]"}, {'F', "mqtt://:,,,=,tls_key"}, {'F', "influx:"}, {'F', "influx://[::1/x?y"},
            {'F', "influx://@/?#"}, {'F', "syslog:"}, {'F', "syslog::"}, {'F', "http:,,,"}, {'F', "rtl_tcp:[::1]:"},
            {'F', "json,v=99999999999999"}, {'F', "kv,v"}, {'F', "null:x"}, {'F', "csv:/nonexistent/dir/x"},
            {'M', "time:"}, {'M', "time::::"}, {'M', "stats:99999999999:-99999999999"}, {'M', "noise:-99999999999"},
            {'M', "replay:-99999999999"}, {'Y', "level=1e999"}, {'Y', "filter=1e308"}, {'Y', "autolevel=99999999999"},
            {'Y', "minsnr=-1e308"}, {'Y', ",,,"}, {'Y', "level=nan"}, {'Y', "filter=inf"}, {'Y', "squelch=-99999999999"},
            {'R', "2147483648"}, {'R', "-2147483648"}, {'R', "1:,:"}, {'R', "2:" + long_text}, {'R', "-0"},
            {'H', "1e308d"}, {'T', "-1e308s"}, {'X', "HELP!"}, {'E', "99999999999"},
    };
    std::vector<std::pair<char, std::string>> cases;
    for (char opt : letters) {
        for (auto const &v : common) {
            cases.emplace_back(opt, v);
        }
    }
    cases.insert(cases.end(), specific.begin(), specific.end());

    // Shared by all cases, so a file made by an earlier case may already exist for a later one.
    // Both outcomes of that are accepted.
    TempDir scratch;
    auto ends_cleanly = [](int status) {
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A
        // child killed by a signal, as in a crash, fails there.
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    };
    for (auto const &[opt, value] : cases) {
        // The value is cut to 40 characters so that the 5000-character text does not flood the
        // report.
        SCOPED_TRACE(std::string(1, opt) + " \"" + value.substr(0, 40) + "\"");
        // The folder change and the configuration exist only in the child. exit ends it without
        // running the destructor of c, so the case covers the option alone, and the empty pattern
        // accepts whatever was printed.
        EXPECT_EXIT(
                {
                    if (chdir(scratch.path.c_str()) != 0) {
                        // Status 2 is one that ends_cleanly rejects, so a scratch folder that
                        // cannot be entered fails the case instead of running it in the wrong
                        // folder.
                        _exit(2);
                    }
                    Config c;
                    c.apply(opt, value.c_str());
                    exit(0);
                },
                ends_cleanly, "");
    }
}
