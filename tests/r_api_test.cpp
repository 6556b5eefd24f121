// Configuration record, registration and dispatch by priority class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "decoder_util.h"
#include "logger.h"
#include "r_api.h"

#include "capture_output.h"

namespace {
// Drives one r_config from registration to reported output. Decoders come from catalogue slots or
// small local definitions, registration puts instances of them in the demod's active list, and the
// dispatch tests run that list on a hand-made pulse package. The record tests skip dispatch: they
// hand a finished record to data_acquired_handler, which reaches the configuration through the
// decoder's owner_cfg and prints to a capturing output installed by MetaFixture. Each test builds
// and tears down its own configuration, so nothing registered carries over, but tests that loop
// over rows must reset shared state themselves.
struct ConfigFixture : ::testing::Test {
    // Initialised before the MetaFixture constructor body runs, which already writes into cfg and
    // its demod.
    r_config *cfg = r_create_cfg();
    ~ConfigFixture() override
    {
        // Releases what the record holds; the record itself is a separate allocation and has to go
        // last.
        r_free_cfg(cfg);
        free(cfg);
    }
    // The list stores untyped pointers in registration order. The index is not checked here, so a
    // test must know how many instances it registered.
    r_decoder *active(unsigned i) { return static_cast<r_decoder *>(cfg->demod->active_decoders.items[i]); }
};

// A return of 1 adds one event to the total that run_ook_demods returns.
int decode_ok(r_decoder *, bitbuffer *) { return 1; }
int decode_nothing(r_decoder *, bitbuffer *) { return DECODE_ABORT_EARLY; }

// Starting from a zeroed record leaves factory_cb null and protocol_number and verbose at 0, which
// several tests rely on. Only the name pointer is stored, so callers pass string literals.
r_decoder fake_decoder(const char *name, unsigned modulation, unsigned priority, int (*cb)(r_decoder *, bitbuffer *))
{
    r_decoder d = {};
    d.name = name;
    d.modulation = modulation;
    d.short_us = 100;
    d.long_us = 200;
    d.reset_us = 1000;
    d.decode_cb = cb;
    d.priority = priority;
    return d;
}

// A small PPM-shaped package at 250 kHz: three pulses, the last gap ends it.
pulse_data small_package()
{
    pulse_data p = {};
    p.sample_rate = 250000;
    p.pulse_count = 3;
    int pulses[] = {25, 25, 25};
    // At 250 kHz one sample lasts 4 us, so the pulses are 100 us and the gaps 100, 200 and 1600
    // us. These match short_us and long_us of fake_decoder, and the last one exceeds its reset_us
    // of 1000.
    int gaps[] = {25, 50, 400};
    for (int i = 0; i < 3; ++i) {
        p.pulse[i] = pulses[i];
        p.gap[i] = gaps[i];
    }
    return p;
}
} // namespace

TEST_F(ConfigFixture, DefaultSetIsEveryBuiltSlotEnabledByDefaultInCatalogueOrder)
{
    register_all_protocols(cfg, 0);
    std::string numbers;
    for (unsigned i = 0; i < cfg->demod->active_decoders.count; ++i) {
        numbers += std::to_string(active(i)->slot_number) + " ";
        EXPECT_EQ(active(i)->verbose, 0);
        EXPECT_EQ(active(i)->owner_cfg, cfg);
    }
    // read from the catalogue table, not from the registration code; slot
    // 18 is made by its factory, and its instance still comes from slot 18
    std::string expected;
    for (unsigned n = 1; n <= CATALOGUE_SIZE; ++n) {
        catalogue_slot const &slot = catalogue_slots[n - 1];
        if (slot.disabled == 0 && slot.definition) {
            expected += std::to_string(n) + " ";
        }
    }
    EXPECT_NE(expected.find(" 18 "), std::string::npos);
    EXPECT_EQ(numbers, expected);
}

TEST_F(ConfigFixture, CatalogueNumbersEverySlotAndKeepsPlaceholdersHidden)
{
    ASSERT_EQ(cfg->catalogue_size, CATALOGUE_SIZE);
    // Slot numbers start at 1 while the catalogue_slots table is indexed from 0: slot n sits at
    // index n - 1.
    for (unsigned n = 1; n <= CATALOGUE_SIZE; ++n) {
        r_decoder *slot = catalogue_lookup(cfg, n);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->protocol_number, n);
    }
    for (unsigned n : {5u, 9u, 27u, 28u, 65u, 66u}) {
        // Streaming n names the slot on a failure, because EXPECT_EQ lets the loop go on to the
        // others.
        EXPECT_EQ(catalogue_lookup(cfg, n)->disabled, 3u) << n;
    }
    EXPECT_EQ(catalogue_lookup(cfg, 0), nullptr);
    // Both ends of the number range are probed. The upper one is a literal, so it would contradict
    // the loop above once the catalogue reached 241 slots.
    EXPECT_EQ(catalogue_lookup(cfg, 241), nullptr);
}

// Every slot with a built decoder must agree with the catalogue table on what
// users see of it, and define its record the way the framework expects.
TEST(Catalogue, BuiltDefinitionsMatchTheirSlots)
{
    for (unsigned i = 0; i < CATALOGUE_SIZE; ++i) {
        catalogue_slot const &slot = catalogue_slots[i];
        SCOPED_TRACE("slot " + std::to_string(i + 1) + " " + slot.id);
        if (!slot.definition) {
            continue;
        }
        r_decoder const &d = *slot.definition;
        EXPECT_STREQ(d.name, slot.name);
        EXPECT_EQ(d.modulation, slot.modulation);
        EXPECT_EQ(d.disabled, slot.disabled);
        EXPECT_EQ(d.priority, slot.priority);
        EXPECT_NE(d.decode_cb, nullptr);
        EXPECT_GT(d.short_us, 0);
        EXPECT_GT(d.reset_us, 0);
        // a decoder may announce no columns (column outputs then leave it
        // out with a warning), but a list it has starts with the model
        if (d.fields) {
            EXPECT_STREQ(d.fields[0], "model");
        }
    }
}

// unregister_protocol is given the catalogue slot, not one of the registered instances, yet both
// instances of it must go while their neighbours 2 and 73 keep their order.
TEST_F(ConfigFixture, RegisteringTwiceGivesTwoInstancesAndUnregisterRemovesBoth)
{
    r_decoder *nexus = catalogue_lookup(cfg, 19);
    register_protocol(cfg, catalogue_lookup(cfg, 2), nullptr);
    register_protocol(cfg, nexus, nullptr);
    register_protocol(cfg, nexus, nullptr);
    register_protocol(cfg, catalogue_lookup(cfg, 73), nullptr);
    // Asserting the count first keeps the active() calls further down inside the list.
    ASSERT_EQ(cfg->demod->active_decoders.count, 4u);
    unregister_protocol(cfg, nexus);
    ASSERT_EQ(cfg->demod->active_decoders.count, 2u);
    EXPECT_EQ(active(0)->protocol_number, 2u);
    EXPECT_EQ(active(1)->protocol_number, 73u);
}

// The number of leading v characters becomes the verbosity: "vv" gives 2. In "v,extra" one v is
// counted, the comma ends the run, and the rest is reported because this slot takes no arguments.
TEST_F(ConfigFixture, VerbosityArgumentIsTakenFromLeadingVs)
{
    testing::internal::CaptureStderr();
    // The cast serves the char * parameter. The text is a string literal, so registration may read
    // it but must not write to it.
    register_protocol(cfg, catalogue_lookup(cfg, 2), const_cast<char *>("vv"));
    register_protocol(cfg, catalogue_lookup(cfg, 2), const_cast<char *>("v,extra"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(active(0)->verbose, 2);
    EXPECT_EQ(active(1)->verbose, 1);
    // An exact match also shows that the plain "vv" registration printed nothing.
    EXPECT_EQ(err, "Protocol [2] \"Rubicson, TFA 30.3197 or InFactory PT-310 Temperature Sensor\" does not take arguments \"extra\"!\n");
}

namespace {
std::string factory_arg;
r_decoder factory_template = fake_decoder("factory made", OOK_PPM, 0, decode_ok);
// Records its argument so the test can tell a null pointer, stored as "(none)", from an empty
// string.
r_decoder *fake_factory(char *arg)
{
    factory_arg = arg ? arg : "(none)";
    return create_device(&factory_template);
}
} // namespace

TEST_F(ConfigFixture, FactoryGetsTheTextAfterTheVerbosity)
{
    r_decoder def = fake_decoder("with factory", OOK_PPM, 0, decode_ok);
    def.factory_cb = fake_factory;
    def.protocol_number = 7;
    register_protocol(cfg, &def, const_cast<char *>("vvv"));
    EXPECT_EQ(factory_arg, "");
    EXPECT_EQ(active(0)->verbose, 3);
    // the factory's template carries no protocol number; the slot is kept apart
    EXPECT_EQ(active(0)->protocol_number, 0u);
    EXPECT_EQ(active(0)->slot_number, 7u);
    def.protocol_number = 0; // a decoder made at run time comes from no slot
    register_protocol(cfg, &def, nullptr);
    EXPECT_EQ(factory_arg, "(none)");
    EXPECT_EQ(active(1)->slot_number, 0u);
}

// Lower numbers run first. The fallback at priority 10 gets its turn only if the priority 0 class
// produced no event, so both rows end with a total of one event, from different decoders.
TEST_F(ConfigFixture, HigherPriorityClassRunsOnlyWhenLowerFoundNothing)
{
    struct row {
        const char *name;
        int (*first_cb)(r_decoder *, bitbuffer *);
        int expected_events;
        unsigned fallback_runs;
    };
    const row rows[] = {
            {"priority 0 decodes", decode_ok, 1, 0},
            {"priority 0 finds nothing", decode_nothing, 1, 1},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.name);
        // Removes the previous row's instances. The definitions they were registered from were
        // loop locals and are already gone, so the list must hold instances of its own.
        unregister_all_protocols(cfg);
        r_decoder first = fake_decoder("first", OOK_PPM, 0, r.first_cb);
        r_decoder fallback = fake_decoder("fallback", OOK_PPM, 10, decode_ok);
        // Registered ahead of the priority 0 decoder, so list order cannot be what makes that one
        // run first.
        register_protocol(cfg, &fallback, nullptr);
        register_protocol(cfg, &first, nullptr);
        pulse_data p = small_package();
        EXPECT_EQ(run_ook_demods(&cfg->demod->active_decoders, &p), r.expected_events);
        // Expected to be 1 in both rows, even when the callback returns DECODE_ABORT_EARLY:
        // stat_events counts runs of the callback, not successful decodes.
        EXPECT_EQ(active(1)->stat_events, 1u);
        EXPECT_EQ(active(0)->stat_events, r.fallback_runs);
    }
}

// Two ways of not running a decoder: a modulation number with no demodulator prints a message,
// while an FSK decoder in an OOK run is passed over silently. Both callbacks would return 1, so a
// total of 0 shows neither was called.
TEST_F(ConfigFixture, UnassignedModulationIsReportedAndOtherFamilySkipped)
{
    r_decoder unknown = fake_decoder("unknown", 7, 0, decode_ok);
    r_decoder fsk = fake_decoder("fsk", FSK_PCM, 0, decode_ok);
    register_protocol(cfg, &unknown, nullptr);
    register_protocol(cfg, &fsk, nullptr);
    pulse_data p = small_package();
    // Capture starts after registration, so the exact comparison covers dispatch messages alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_ook_demods(&cfg->demod->active_decoders, &p), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown modulation 7 in protocol!\n");
    EXPECT_EQ(active(1)->stat_events, 0u);
}

TEST_F(ConfigFixture, CentreFrequencySetFromOutsideEndsHopping)
{
    cfg->freq_list[0] = 433920000;
    cfg->freq_list[1] = 868300000;
    cfg->frequencies = 2;
    // Points at the second entry. Once the list shrinks to one frequency, an index left at 1 would
    // lie outside it.
    cfg->freq_index = 1;
    set_center_freq(cfg, 915000000);
    EXPECT_EQ(cfg->frequencies, 1);
    EXPECT_EQ(cfg->freq_index, 0);
    EXPECT_EQ(cfg->freq_list[0], 915000000u);
}

namespace {
struct MetaFixture : ConfigFixture {
    capture_output capture = {};
    MetaFixture()
    {
        capture.output.output_print = capture_print;
        capture.output.log_level = 8;
        list_push(&cfg->output_list, nullptr); // a null output must be skipped
        list_push(&cfg->output_list, &capture.output);
        // The expected times and frequencies in the tests below are computed from this rate and
        // centre.
        cfg->samp_rate = 250000;
        cfg->center_frequency = 433920000;
        cfg->demod->sample_size = 2;
    }
    // The captured output is a member of the fixture, not a heap object. Clearing the list without
    // a free callback takes it out before the base destructor calls r_free_cfg.
    ~MetaFixture() override { list_clear(&cfg->output_list, nullptr); }

    r_decoder decoder_with_number(unsigned number)
    {
        r_decoder d = fake_decoder("Meta test decoder", OOK_PPM, 0, decode_ok);
        d.protocol_number = number;
        // This decoder is never registered, so the link to the configuration has to be set by
        // hand.
        d.owner_cfg = cfg;
        return d;
    }
};
} // namespace

TEST_F(MetaFixture, DecodedRecordGetsTimeProtocolDescriptionAndLevels)
{
    cfg->report_time = REPORT_TIME_SAMPLES;
    cfg->report_protocol = 1;
    cfg->report_description = 1;
    cfg->report_meta = 1;
    // The block ends at 2.0 s and the package began 250000 samples, or 1 s, earlier, which gives
    // "@1.000000s".
    cfg->demod->file_block_time = 2.0f;
    pulse_data &p = cfg->demod->pulse_data;
    p.start_lag = 250000; // one second before the end of the block
    p.high_level = 1000;
    p.low_level = 10;
    p.f1_estimate = 3277; // a tenth of half the sample rate above the centre, in single precision
    // Needs the levels and estimates set above, and must run before the handler reports the
    // results.
    calc_rssi_snr(cfg, &p);

    r_decoder d = decoder_with_number(19);
    data_acquired_handler(&d, data_make("model", "", VT_STRING, "Test", nullptr));
    ASSERT_EQ(capture.lines.size(), 1u);
    // The offset is 3277 / 32768 * 125000, about 12501 Hz. A float near 433.9 million moves in
    // steps of 32, so 433932501 becomes 433932512 and prints as 433.93251. The levels are 10 *
    // log10(1000 / 16384) = -12.1442 and 10 * log10(10 / 16384) = -32.1442, which are 20 apart.
    EXPECT_EQ(capture.lines[0],
            "{\"time\":\"@1.000000s\",\"protocol\":19,\"description\":\"Meta test decoder\",\"model\":\"Test\","
            "\"mod\":\"ASK\",\"freq\":433.93251,\"rssi\":-12.1442,\"snr\":20.0,\"noise\":-32.1442}");
}

TEST_F(MetaFixture, FskRecordCarriesBothFrequencies)
{
    cfg->report_time = REPORT_TIME_OFF;
    cfg->report_meta = 1;
    // The decoder used here is still OOK_PPM, so "FSK" in the record comes from the package and
    // not from the decoder's modulation.
    pulse_data &p = cfg->demod->fsk_pulses;
    p.high_level = 100;
    p.low_level = 10;
    p.f1_estimate = 6554;
    // The two offsets are about 25 kHz either side of the centre; rounding to steps of 32 Hz gives
    // 433944992 and 433895008.
    p.f2_estimate = -6554;
    calc_rssi_snr(cfg, &p);
    r_decoder d = decoder_with_number(0);
    cfg->report_protocol = 1; // no protocol number: no "protocol" key
    data_acquired_handler(&d, data_make("model", "", VT_STRING, "Test", nullptr));
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0],
            "{\"model\":\"Test\",\"mod\":\"FSK\",\"freq1\":433.94499,\"freq2\":433.89501,"
            "\"rssi\":-22.1442,\"snr\":10.0,\"noise\":-32.1442}");
}

TEST_F(MetaFixture, UnitConversionChangesDoublesByKeySuffixOnly)
{
    struct row {
        int mode;
        const char *key;
        double value;
        const char *expected;
    };
    // Worked values: (68 - 32) * 5 / 9 = 20, and 10 * 1.609344 = 16.09344. The native row must
    // keep both key and value.
    const row rows[] = {
            {CONVERT_SI, "temperature_F", 68.0, "{\"temperature_C\":20.0}"},
            {CONVERT_SI, "rain_inch", 1.0, "{\"rain_mm\":25.4}"},
            // shortened to "depth_in_in" first, then every "_in" is replaced
            {CONVERT_SI, "depth_in_inch", 1.0, "{\"depth_mm_mm\":25.4}"},
            {CONVERT_SI, "wind_max_mi_h", 10.0, "{\"wind_max_km_h\":16.09344}"},
            {CONVERT_CUSTOMARY, "rain_mm", 25.4, "{\"rain_in\":1.0}"},
            {CONVERT_CUSTOMARY, "wind_max_km_h", 16.09344, "{\"wind_max_mi_h\":10.0}"},
            {CONVERT_CUSTOMARY, "pressure_hPa", 1013.25, "{\"pressure_inHg\":29.92124}"},
            {CONVERT_NATIVE, "temperature_F", 68.0, "{\"temperature_F\":68.0}"},
    };
    // Without a time key the output line holds just the converted pair and can be compared whole.
    cfg->report_time = REPORT_TIME_OFF;
    for (row const &r : rows) {
        SCOPED_TRACE(r.key);
        // The capture is shared by all rows; without this the check for exactly one line would
        // fail from the second row on.
        capture.lines.clear();
        cfg->conversion_mode = r.mode;
        r_decoder d = decoder_with_number(0);
        data_acquired_handler(&d, data_make(r.key, "", VT_DOUBLE, r.value, nullptr));
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0], r.expected);
    }
}

TEST_F(MetaFixture, ConversionRewritesTheFormatAndLeavesIntegersAlone)
{
    cfg->report_time = REPORT_TIME_OFF;
    cfg->conversion_mode = CONVERT_SI;
    r_decoder d = decoder_with_number(0);
    // Both keys end in "_F", but the second value is an integer, so its key has to stay as it is.
    data_record *rec = data_make(
            "temperature_F", "Temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, 68.0,
            "humidity_F", "", VT_INT, 5, nullptr);
    // print before the handler releases it: keep a second owner
    data_retain(rec);
    data_acquired_handler(&d, rec);
    // Conversion edits the record in place, so the new key and format can be read through rec
    // after the handler has dropped its share.
    EXPECT_STREQ(rec->key, "temperature_C");
    EXPECT_STREQ(rec->format, "%.1f C");
    EXPECT_STREQ(rec->next->key, "humidity_F");
    data_free(rec);
}

TEST_F(MetaFixture, TimeStringsFollowTheReportMode)
{
    struct row {
        int mode;
        int hires;
        int tz;
        unsigned samples_ago;
        const char *expected;
    };
    // The block time is 1700000000.25. Going back 125000 samples at 250 kHz takes off 0.5 s and
    // gives 19.750000 seconds; without hires the fraction is dropped.
    const row rows[] = {
            {REPORT_TIME_UNIX, 0, 0, 0, "1700000000"},
            {REPORT_TIME_ISO, 0, 0, 0, "2023-11-14T22:13:20"},
            {REPORT_TIME_DATE, 0, 0, 0, "2023-11-14 22:13:20"},
            {REPORT_TIME_DATE, 1, 0, 0, "2023-11-14 22:13:20.250000"},
            {REPORT_TIME_DATE, 1, 0, 125000, "2023-11-14 22:13:19.750000"},
            {REPORT_TIME_ISO, 0, 1, 0, "2023-11-14T22:13:20Z"},
    };
    // Fixes the local zone so the expected strings hold on any machine; tzset makes the changed
    // variable take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    cfg->demod->block_time.tv_sec = 1700000000;
    cfg->demod->block_time.tv_usec = 250000;
    for (row const &r : rows) {
        SCOPED_TRACE(r.expected);
        cfg->report_time = r.mode;
        cfg->report_time_hires = r.hires;
        cfg->report_time_tz = r.tz;
        char buf[64];
        EXPECT_STREQ(time_pos_str(cfg, r.samples_ago, buf), r.expected);
    }
}

TEST_F(MetaFixture, StatisticsListDecodersByLevel)
{
    r_decoder quiet = fake_decoder("quiet", OOK_PPM, 0, decode_ok);
    r_decoder active_def = fake_decoder("active", OOK_PPM, 0, decode_ok);
    r_decoder good = fake_decoder("good", OOK_PPM, 0, decode_ok);
    register_protocol(cfg, &quiet, nullptr);
    register_protocol(cfg, &active_def, nullptr);
    register_protocol(cfg, &good, nullptr);
    // Counters are written directly instead of running decoders, giving one instance with no
    // events, one with events but no success, and one with a successful decode.
    active(1)->stat_events = 2;
    active(1)->stat_fails[3] = 2; // fail_mic
    active(2)->stat_events = 3;
    active(2)->stat_ok = 1;
    active(2)->stat_messages = 1;
    cfg->ook_frames = 5;

    struct row {
        int level;
        const char *names;
    };
    // Level 1 lists decoders with successes, level 2 adds those that had events, and level 3 adds
    // the idle ones. Registration order is kept throughout.
    const row rows[] = {{0, ""}, {1, "good "}, {2, "active good "}, {3, "quiet active good "}};
    for (row const &r : rows) {
        SCOPED_TRACE(r.level);
        data_record *report = create_report_data(cfg, r.level);
        ASSERT_NE(report, nullptr);
        // The statistics array is the fourth entry, so a key added ahead of it breaks this walk.
        // The assertion stops the test before the value is cast to the wrong type.
        data_record *stats = report->next->next->next;
        ASSERT_STREQ(stats->key, "stats");
        auto *array = static_cast<struct data_array *>(stats->value.v_ptr);
        std::string names;
        for (int i = 0; i < array->count; ++i) {
            data_record *dev = static_cast<data_record **>(array->values)[i];
            // The name is the second entry of a device record, after "device".
            names += std::string(static_cast<const char *>(dev->next->value.v_ptr)) + " ";
        }
        EXPECT_EQ(names, r.names);
        data_free(report);
    }
    data_record *report = create_report_data(cfg, 2);
    char buf[1024];
    data_print_jsons(report, buf, sizeof(buf));
    std::string json = buf;
    // Searching for fragments leaves the rest of the report free to change.
    EXPECT_NE(json.find("\"frames\":{\"count\":5,\"fsk\":0,\"events\":0}"), std::string::npos) << json;
    // The device number is 0 because fake_decoder sets none. Entry 3 of stat_fails appears as
    // "fail_mic"; the zero entries get no key.
    EXPECT_NE(json.find("{\"device\":0,\"name\":\"active\",\"events\":2,\"ok\":0,\"messages\":0,\"fail_mic\":2}"), std::string::npos) << json;
    data_free(report);

    // Resets the counters but keeps the decoders registered, so active(1) is still valid
    // afterwards.
    flush_report_data(cfg);
    EXPECT_EQ(active(1)->stat_events, 0u);
    EXPECT_EQ(active(1)->stat_fails[3], 0u);
    EXPECT_EQ(cfg->ook_frames, 0u);
}

namespace {
// Outputs for the release order: one that notes being printed after its
// release, one that logs as it goes, as a network output's last words may.
struct release_log {
    bool first_released = false;
    bool first_printed_after = false;
};

struct noting_output {
    data_output output;
    release_log *log;
};

void noting_print(data_output *output, data_record *, const char *)
{
    auto *o = reinterpret_cast<noting_output *>(output);
    if (o->log->first_released) {
        o->log->first_printed_after = true;
    }
}

void noting_free(data_output *output)
{
    auto *o = reinterpret_cast<noting_output *>(output);
    o->log->first_released = true;
    delete o;
}

void logging_free(data_output *output)
{
    print_log(LOG_WARNING, "Last words", "going");
    delete output;
}
} // namespace

TEST(OutputRelease, AnOutputThatLogsOnItsWayOutReachesOnlyTheOutputsLeft)
{
    r_config *cfg = r_create_cfg();
    cfg->report_time = REPORT_TIME_OFF;
    cfg->verbosity = LOG_WARNING;
    release_log log;
    auto *first = new noting_output{};
    first->output.print_data = noting_print;
    first->output.output_free = noting_free;
    first->output.log_level = LOG_TRACE;
    first->log = &log;
    auto *last_words = new data_output{};
    last_words->print_data = noting_print; // never printed: it is gone from the list first
    last_words->output_free = logging_free;
    capture_output capture = {};
    capture.output.output_print = capture_print;
    capture.output.log_level = LOG_TRACE;
    list_push(&cfg->output_list, &first->output);
    list_push(&cfg->output_list, last_words);
    list_push(&cfg->output_list, &capture.output);
    r_redirect_logging(cfg);
    r_free_cfg(cfg);
    r_logger_set_log_handler(nullptr, nullptr);
    free(cfg);
    EXPECT_TRUE(log.first_released);
    EXPECT_FALSE(log.first_printed_after);
    EXPECT_EQ(capture.lines, std::vector<std::string>{R"({"src":"Last words","lvl":4,"msg":"going"})"});
}
