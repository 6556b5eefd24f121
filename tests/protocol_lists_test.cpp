// The lists of protocols: the start-up line of the registered set and the
// walk over the catalogue that the protocol help, the control interface and
// the README's device table share. Expectations come from the catalogue
// table itself, so that a slot's default state or build cannot drift from
// what the lists show.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "r_api.h"

namespace {

struct ListsFixture : ::testing::Test {
    r_config *cfg = r_create_cfg();
    ~ListsFixture() override
    {
        r_free_cfg(cfg);
        free(cfg);
    }
};

int decode_nothing(r_decoder *, bitbuffer *)
{
    return DECODE_ABORT_EARLY;
}

// The numbers of a start-up line, ranges expanded, in the order written;
// fails the test when the line is not whole.
std::vector<unsigned> listed_numbers(const std::string &line, unsigned *count)
{
    std::istringstream in(line);
    std::string word, of, rest;
    in >> word >> *count >> of;
    EXPECT_EQ(word + " " + of, "Registered out") << line;
    std::getline(in, rest, '[');
    EXPECT_EQ(rest, " of 240 device decoding protocols ") << line;
    std::vector<unsigned> numbers;
    bool closed = false;
    while (in >> word) {
        EXPECT_FALSE(closed) << "text after the closing bracket: " << line;
        if (word == "]") {
            closed = true;
            continue;
        }
        size_t dash = word.find('-');
        unsigned first = static_cast<unsigned>(std::stoul(word));
        unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(word.substr(dash + 1)));
        if (dash != std::string::npos) {
            EXPECT_LT(first, last) << "a range joins rising numbers: " << word;
        }
        for (unsigned n = first; n <= last; ++n) {
            numbers.push_back(n);
        }
    }
    EXPECT_TRUE(closed) << "no closing bracket: " << line;
    EXPECT_EQ(line.substr(line.size() - 2), " ]") << line;
    return numbers;
}

TEST(CatalogueTable, DefaultStatesAreTheCatalogues)
{
    const std::set<unsigned> disabled = {6, 7, 10, 13, 14, 24, 37, 61, 62, 64, 72, 101, 106, 107, 117, 118, 122, 123,
            129, 150, 162, 169, 198, 200, 216, 229, 233};
    const std::set<unsigned> placeholders = {5, 9, 27, 28, 65, 66};
    unsigned enabled = 0;
    for (unsigned n = 1; n <= CATALOGUE_SIZE; ++n) {
        unsigned const state = catalogue_slots[n - 1].disabled;
        unsigned const expected = placeholders.count(n) ? 3 : disabled.count(n) ? 1 : 0;
        EXPECT_EQ(state, expected) << "slot " << n << " " << catalogue_slots[n - 1].id;
        enabled += state == 0;
    }
    // the default set once every definition decodes
    EXPECT_EQ(enabled, 207u);
}

TEST_F(ListsFixture, StartupLineListsEveryBuiltSlotEnabledByDefault)
{
    register_all_protocols(cfg, 0);
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < CATALOGUE_SIZE; ++i) {
        catalogue_slot const &slot = catalogue_slots[i];
        if (slot.disabled == 0 && slot.definition && slot.definition->decode_cb) {
            expected.push_back(i + 1);
        }
    }
    unsigned count = 0;
    EXPECT_EQ(listed_numbers(registration_summary(cfg), &count), expected);
    EXPECT_EQ(count, expected.size());
}

// What the line will read when the last slots are built: every pending slot
// given a decode function stands in for its decoder.
TEST_F(ListsFixture, StartupLineOfTheWholeCatalogue)
{
    for (unsigned i = 0; i < cfg->catalogue_size; ++i) {
        if (!cfg->catalogue[i].decode_cb) {
            cfg->catalogue[i].decode_cb = decode_nothing;
        }
    }
    register_all_protocols(cfg, 0);
    EXPECT_EQ(registration_summary(cfg),
            "Registered 207 out of 240 device decoding protocols [ 1-4 8 11-12 15-23 25-26 29-36 38-60 63 67-71 73-100 "
            "102-105 108-116 119-121 124-128 130-149 151-161 163-168 170-197 199 201-215 217-228 230-232 234-240 ]");
}

TEST_F(ListsFixture, StartupLineJoinsRunsInRegistrationOrder)
{
    struct row {
        const char *name;
        std::vector<unsigned> registered; // 0: a decoder made at run time
        int verbosity;
        const char *line;
    };
    const row rows[] = {
            {"runs and singles", {1, 2, 3, 4, 6, 7, 8, 10}, 4, "Registered 8 out of 240 device decoding protocols [ 1-4 6-8 10 ]"},
            {"nothing registered", {}, 4, "Registered 0 out of 240 device decoding protocols [ ]"},
            {"unnumbered decoders count but are not listed", {0, 5, 0, 6}, 4, "Registered 4 out of 240 device decoding protocols [ 5-6 ]"},
            {"order as registered, repeats kept", {3, 2, 2, 9, 10}, 4, "Registered 5 out of 240 device decoding protocols [ 3 2 2 9-10 ]"},
            {"each registration announced instead", {1, 2}, 6, "Registered 2 out of 240 device decoding protocols"},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.name);
        unregister_all_protocols(cfg);
        cfg->verbosity = r.verbosity;
        testing::internal::CaptureStderr(); // the announcements above verbosity 5
        for (unsigned n : r.registered) {
            r_decoder def = {};
            def.protocol_number = n;
            def.name = "fake";
            def.decode_cb = decode_nothing;
            register_protocol(cfg, &def, nullptr);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(registration_summary(cfg), r.line);
    }
}

// The logger cuts formatted messages at 255 characters; the start-up line
// has no such limit, whatever -R options built the set.
TEST_F(ListsFixture, StartupLineIsWholeHoweverLong)
{
    std::vector<unsigned> registered;
    for (unsigned n = 1; n <= CATALOGUE_SIZE; n += 2) {
        registered.push_back(n);
    }
    for (unsigned n = CATALOGUE_SIZE; n >= 200; n -= 2) {
        registered.push_back(n); // the same decoders again, given once more with -R
    }
    for (unsigned n : registered) {
        r_decoder def = {};
        def.protocol_number = n;
        def.name = "fake";
        def.decode_cb = decode_nothing;
        register_protocol(cfg, &def, nullptr);
    }
    std::string const line = registration_summary(cfg);
    EXPECT_GT(line.size(), 500u);
    unsigned count = 0;
    EXPECT_EQ(listed_numbers(line, &count), registered);
    EXPECT_EQ(count, registered.size());
}

TEST_F(ListsFixture, WalkGivesEverySlotThenTheUnnumberedDecoders)
{
    register_protocol(cfg, catalogue_lookup(cfg, 19), nullptr);
    register_protocol(cfg, catalogue_lookup(cfg, 18), nullptr); // made by its factory
    r_decoder flex = {};
    flex.name = "made at run time";
    flex.decode_cb = decode_nothing;
    register_protocol(cfg, &flex, nullptr);
    flex.name = "made at run time too";
    register_protocol(cfg, &flex, nullptr);

    protocol_entry e;
    for (unsigned i = 0; i < CATALOGUE_SIZE; ++i) {
        catalogue_slot const &slot = catalogue_slots[i];
        SCOPED_TRACE("slot " + std::to_string(i + 1) + " " + slot.id);
        ASSERT_TRUE(protocol_entry_at(cfg, i, &e));
        EXPECT_EQ(e.number, i + 1);
        EXPECT_EQ(e.decoder, catalogue_lookup(cfg, i + 1));
        EXPECT_STREQ(e.decoder->name, slot.name);
        EXPECT_EQ(e.placeholder, slot.disabled == 3);
        EXPECT_EQ(e.decoding, slot.disabled != 3 && slot.definition != nullptr);
        EXPECT_EQ(e.enabled_by_default, slot.disabled == 0);
        bool const registered = i + 1 == 18 || i + 1 == 19;
        EXPECT_EQ(e.active != nullptr, registered);
        if (e.active) {
            EXPECT_EQ(e.active->slot_number, i + 1);
        }
    }
    ASSERT_TRUE(protocol_entry_at(cfg, CATALOGUE_SIZE, &e));
    EXPECT_EQ(e.number, 0u);
    EXPECT_STREQ(e.decoder->name, "made at run time");
    EXPECT_EQ(e.active, e.decoder);
    EXPECT_TRUE(e.decoding);
    ASSERT_TRUE(protocol_entry_at(cfg, CATALOGUE_SIZE + 1, &e));
    EXPECT_STREQ(e.decoder->name, "made at run time too");
    EXPECT_FALSE(protocol_entry_at(cfg, CATALOGUE_SIZE + 2, &e));
}

} // namespace
