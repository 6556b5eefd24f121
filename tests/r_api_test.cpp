// Configuration record, registration and dispatch by priority class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue.h"
#include "decoder_util.h"
#include "r_api.h"

namespace {
struct ConfigFixture : ::testing::Test {
    r_config *cfg = r_create_cfg();
    ~ConfigFixture() override
    {
        r_free_cfg(cfg);
        free(cfg);
    }
    r_decoder *active(unsigned i) { return static_cast<r_decoder *>(cfg->demod->active_decoders.items[i]); }
};

int decode_ok(r_decoder *, bitbuffer *) { return 1; }
int decode_nothing(r_decoder *, bitbuffer *) { return DECODE_ABORT_EARLY; }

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
        numbers += std::to_string(active(i)->protocol_number) + " ";
        EXPECT_EQ(active(i)->verbose, 0);
        EXPECT_EQ(active(i)->owner_cfg, cfg);
    }
    EXPECT_EQ(numbers, "2 3 19 73 ");
}

TEST_F(ConfigFixture, CatalogueNumbersEverySlotAndKeepsPlaceholdersHidden)
{
    ASSERT_EQ(cfg->catalogue_size, CATALOGUE_SIZE);
    for (unsigned n = 1; n <= CATALOGUE_SIZE; ++n) {
        r_decoder *slot = catalogue_lookup(cfg, n);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->protocol_number, n);
    }
    for (unsigned n : {5u, 9u, 27u, 28u, 65u, 66u}) {
        EXPECT_EQ(catalogue_lookup(cfg, n)->disabled, 3u) << n;
    }
    EXPECT_EQ(catalogue_lookup(cfg, 0), nullptr);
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
        ASSERT_NE(d.fields, nullptr);
        EXPECT_STREQ(d.fields[0], "model");
    }
}

TEST_F(ConfigFixture, RegisteringTwiceGivesTwoInstancesAndUnregisterRemovesBoth)
{
    r_decoder *nexus = catalogue_lookup(cfg, 19);
    register_protocol(cfg, catalogue_lookup(cfg, 2), nullptr);
    register_protocol(cfg, nexus, nullptr);
    register_protocol(cfg, nexus, nullptr);
    register_protocol(cfg, catalogue_lookup(cfg, 73), nullptr);
    ASSERT_EQ(cfg->demod->active_decoders.count, 4u);
    unregister_protocol(cfg, nexus);
    ASSERT_EQ(cfg->demod->active_decoders.count, 2u);
    EXPECT_EQ(active(0)->protocol_number, 2u);
    EXPECT_EQ(active(1)->protocol_number, 73u);
}

TEST_F(ConfigFixture, VerbosityArgumentIsTakenFromLeadingVs)
{
    testing::internal::CaptureStderr();
    register_protocol(cfg, catalogue_lookup(cfg, 2), const_cast<char *>("vv"));
    register_protocol(cfg, catalogue_lookup(cfg, 2), const_cast<char *>("v,extra"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(active(0)->verbose, 2);
    EXPECT_EQ(active(1)->verbose, 1);
    EXPECT_EQ(err, "Protocol [2] \"Rubicson, TFA 30.3197 or InFactory PT-310 Temperature Sensor\" does not take arguments \"extra\"!\n");
}

namespace {
std::string factory_arg;
r_decoder factory_template = fake_decoder("factory made", OOK_PPM, 0, decode_ok);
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
    register_protocol(cfg, &def, const_cast<char *>("vvv"));
    EXPECT_EQ(factory_arg, "");
    EXPECT_EQ(active(0)->verbose, 3);
    EXPECT_EQ(active(0)->protocol_number, 0u);
    register_protocol(cfg, &def, nullptr);
    EXPECT_EQ(factory_arg, "(none)");
}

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
        unregister_all_protocols(cfg);
        r_decoder first = fake_decoder("first", OOK_PPM, 0, r.first_cb);
        r_decoder fallback = fake_decoder("fallback", OOK_PPM, 10, decode_ok);
        register_protocol(cfg, &fallback, nullptr);
        register_protocol(cfg, &first, nullptr);
        pulse_data p = small_package();
        EXPECT_EQ(run_ook_demods(&cfg->demod->active_decoders, &p), r.expected_events);
        EXPECT_EQ(active(1)->stat_events, 1u);
        EXPECT_EQ(active(0)->stat_events, r.fallback_runs);
    }
}

TEST_F(ConfigFixture, UnassignedModulationIsReportedAndOtherFamilySkipped)
{
    r_decoder unknown = fake_decoder("unknown", 7, 0, decode_ok);
    r_decoder fsk = fake_decoder("fsk", FSK_PCM, 0, decode_ok);
    register_protocol(cfg, &unknown, nullptr);
    register_protocol(cfg, &fsk, nullptr);
    pulse_data p = small_package();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_ook_demods(&cfg->demod->active_decoders, &p), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown modulation 7 in protocol!\n");
    EXPECT_EQ(active(1)->stat_events, 0u);
}
