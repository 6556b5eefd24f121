// The flexible decoder: what a specification sets and which specifications
// are refused with which message, then what the decoder makes of test codes
// and of hand-made pulse packages for several line codes.
#include "devices/flex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "help_texts.h"
#include "list.h"
#include "options.h"
#include "pulse_data.h"
#include "r_api.h"

#include "death_text.h"

namespace {


// A parsed specification with what the parser reported; owns the block.
struct parsed_flex {
    // Value initialisation zeroes the decoder, so the null name and null instance_ctx that the
    // refusal tests expect hold unless the parser writes them, and the destructor has a null
    // pointer to free when nothing was allocated.
    r_decoder decoder{};
    flex_parse_result result;
    std::string error;

    // Runs the parser with a memory stream in place of stderr, so the message text lands in error
    // and can be compared in full, including its closing newline. A test must look at result
    // before it uses params().
    explicit parsed_flex(const char *spec)
    {
        // The stream keeps the addresses of buf and size and updates both on flush and close, so
        // they have to live until after the fclose below.
        char *buf = nullptr;
        size_t size = 0;
        FILE *err = open_memstream(&buf, &size);
        result = flex_parse_spec(spec, &decoder, err);
        // Closing flushes the stream and sets buf to the final, null-terminated text. Reading buf
        // before this could miss output or find a null pointer.
        fclose(err);
        error = buf;
        // The buffer of open_memstream belongs to the caller once the stream is closed; error
        // already holds its own copy.
        free(buf);
    }
    // Copying is ruled out because two objects would hold the same instance_ctx and both
    // destructors would free it.
    parsed_flex(const parsed_flex &) = delete;
    ~parsed_flex() { free(decoder.instance_ctx); }

    // Valid only after FLEX_PARSE_OK. A refused specification leaves instance_ctx null, and this
    // would then dereference it, which is why the tests assert on the result first.
    const flex_spec &params() const { return *static_cast<const flex_spec *>(decoder.instance_ctx); }
};

// Writes a pattern the way a specification does, as bit count and hex digits, but in whole bytes.
// Twelve bits aaf take (12 + 7) / 8 = 2 bytes and come out as {12}aaf0, so the unused low bits of
// the last byte are compared too.
std::string pattern_code(const uint8_t *bytes, unsigned bits)
{
    std::string s = "{" + std::to_string(bits) + "}";
    // Two hex digits and the terminating null.
    char hex[3];
    for (unsigned i = 0; i < (bits + 7) / 8; ++i) {
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        s += hex;
    }
    return s;
}

// Everything a specification can set, in one line; settings left at zero
// are left out.
std::string describe(const parsed_flex &p)
{
    // The pieces are appended in a fixed order that has nothing to do with the order of keys in
    // the specification. The expected strings in the table follow this order, so a new setting
    // added here must go into them at the same place.
    const r_decoder &d = p.decoder;
    const flex_spec &f = p.params();
    std::string s = std::string(d.name) + " m=" + std::to_string(d.modulation);
    // Takes a double so that one helper serves the timings as well as the integer flags. The %g
    // conversion keeps six significant digits: 7000 prints as it is, but 1000000 would print as
    // 1e+06.
    auto num = [&s](const char *key, double v) {
        // A setting given as 0 looks the same as one that was never given, as with countonly=0 in
        // the flags row.
        if (v != 0) {
            char buf[64];
            snprintf(buf, sizeof buf, " %s=%g", key, v);
            s += buf;
        }
    };
    num("s", d.short_us);
    num("l", d.long_us);
    num("y", d.sync_us);
    num("g", d.gap_us);
    num("r", d.reset_us);
    num("t", d.tolerance_us);
    num("prio", d.priority);
    // Prints both ends as soon as one of them is set. A maximum of 0 puts no upper limit on the
    // value, so bits=24..0 reads as 24 bits or more, while bits=0..8 is 8 bits or fewer.
    auto range = [&s](const char *key, uint32_t min, uint32_t max) {
        if (min || max) {
            s += " " + std::string(key) + "=" + std::to_string(min) + ".." + std::to_string(max);
        }
    };
    range("bits", f.bits_min, f.bits_max);
    range("rows", f.rows_min, f.rows_max);
    range("repeats", f.repeats_min, f.repeats_max);
    num("invert", f.invert);
    num("reflect", f.reflect);
    num("unique", f.unique);
    num("countonly", f.countonly);
    num("uart", f.decode_uart);
    num("dm", f.decode_dm);
    // The length is in bits, and a length of 0 means that no pattern was given.
    if (f.match_length) {
        s += " match=" + pattern_code(f.match_pattern, f.match_length);
    }
    if (f.preamble_length) {
        s += " preamble=" + pattern_code(f.preamble_pattern, f.preamble_length);
    }
    char buf[64];
    // The symbols carry no key in the output, only their order of zero, one, sync. Pattern and
    // length share one word: 27 set bits give ffffffe0, the length 27 is 1b, and together they
    // print as fffffffb.
    for (uint32_t sym : {f.symbol_zero, f.symbol_one, f.symbol_sync}) {
        if (sym) {
            snprintf(buf, sizeof buf, " sym=%08x", sym);
            s += buf;
        }
    }
    // The getters sit in a fixed array filled from the front. A slot without mask bits marks the
    // end, and with all slots in use the loop simply ends with the array.
    for (const flex_field &g : f.getters) {
        if (!g.mask_bits) {
            break;
        }
        // The mask value is printed as stored, and 0 stands for a mask given by its width alone.
        // Such a getter reads the full width, so {8}0 is a whole byte, not an empty mask.
        snprintf(buf, sizeof buf, " get[%s @%d {%u}%x", g.name, g.first_bit, g.mask_bits, g.mask_value);
        s += buf;
        if (g.value_format) {
            s += std::string(" fmt=") + g.value_format;
        }
        // The map has a fixed size as well, and an entry without text ends it. Keys are told apart
        // from the end by their text, since 0 is a valid key. They are signed, so 0xffffffff is
        // shown as -1.
        for (const flex_map &m : g.value_map) {
            if (!m.value) {
                break;
            }
            s += ' ';
            s += std::to_string(m.key);
            s += ':';
            s += m.value;
        }
        s += "]";
    }
    return s;
}

// Joins the decoder's field names with blanks. The array has to end with a null pointer, as there
// is no count to stop the loop.
std::string field_list(const r_decoder &d)
{
    std::string s;
    for (const char *const *f = d.fields; *f; ++f) {
        if (!s.empty()) {
            s += ' ';
        }
        s += *f;
    }
    return s;
}

// Shared by the parser, creation and decoding tests, so a change here also touches the settings
// string, the name and the expected records in those tests.
constexpr const char *DOORBELL = "n=doorbell,m=OOK_PWM,s=400,l=800,r=7000,g=1000,match={24}0xa9878c,repeats>=3";

// Each row is compared with the complete output of describe(), so the test notices a missing
// setting and also one that the parser set without being asked.
TEST(FlexSpec, ValidSpecificationsSetTheirFields)
{
    // The two getters at the end of the buffer show how far a mask reaches. The position belongs
    // to the highest set mask bit, so {8}80 at 51199 reads just bit 51199, and {32} at 51168 ends
    // on that same bit, 51168 + 31.
    struct {
        const char *spec;
        const char *settings;
    } const rows[] = {
            // the match length raises the bit minimum
            {DOORBELL, "General purpose decoder 'doorbell' m=6 s=400 l=800 g=1000 r=7000 bits=24..0 repeats=3..0 match={24}a9878c"},
            // a bit minimum alone asks for the row once
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,bits>=32", "General purpose decoder 'a' m=5 s=1 l=2 r=3 bits=32..0 repeats=1..0"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,bits=32", "General purpose decoder 'a' m=5 s=1 l=2 r=3 bits=32..32 repeats=1..0"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,bits<=40,rows>=2,rows<=4,repeats=2",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 bits=0..40 rows=2..4 repeats=2..2"},
            // a range key without value is 0; a later key overrides
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,bits=8,bits>", "General purpose decoder 'a' m=5 s=1 l=2 r=3 bits=0..8"},
            {"n=a,n=b,m=OOK_PPM,m=OOK_PWM,s=1,s=5,l=2,r=3", "General purpose decoder 'b' m=6 s=5 l=2 r=3"},
            // long names, case, blanks in keys and around values, empty items
            {" NAME = my dev ,MODULATION=ook_pcm,,SHORT=100, Lo ng=200,SYNC=300,GAP=400,RESET=500,TOLERANCE=60,PRIORITY=10,",
                    "General purpose decoder 'my dev' m=4 s=100 l=200 y=300 g=400 r=500 t=60 prio=10"},
            {"n=a,m=OOK_RZ,s=1,l=2,r=3,prio=7", "General purpose decoder 'a' m=4 s=1 l=2 r=3 prio=7"},
            // Manchester needs no long width
            {"n=a,m=OOK_MC_ZEROBIT,s=500,r=3000", "General purpose decoder 'a' m=3 s=500 r=3000"},
            {"n=a,m=FSK_MC_ZEROBIT,s=500,r=3000", "General purpose decoder 'a' m=18 s=500 r=3000"},
            {"n=a,m=FSK_PCM,s=1,l=1,r=3", "General purpose decoder 'a' m=16 s=1 l=1 r=3"},
            {"n=a,m=FSK_PWM,s=1,l=2,r=3", "General purpose decoder 'a' m=17 s=1 l=2 r=3"},
            {"n=a,m=OOK_DMC,s=1,l=2,r=3,t=1", "General purpose decoder 'a' m=9 s=1 l=2 r=3 t=1"},
            {"n=a,m=OOK_PIWM_RAW,s=1,l=2,r=3,t=1", "General purpose decoder 'a' m=8 s=1 l=2 r=3 t=1"},
            {"n=a,m=OOK_PIWM_DC,s=1,l=2,r=3,t=1", "General purpose decoder 'a' m=11 s=1 l=2 r=3 t=1"},
            {"n=a,m=OOK_MC_OSV1,s=1,l=2,r=3", "General purpose decoder 'a' m=10 s=1 l=2 r=3"},
            // flags: alone they are 1, with a value they take it
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,invert,reflect,unique=1,countonly=0,decode_uart,decode_dm=2",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 invert=1 reflect=1 unique=1 uart=1 dm=2"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,preamble={12}aaf", "General purpose decoder 'a' m=5 s=1 l=2 r=3 preamble={12}aaf0"},
            // symbols: pattern from bit 31 down, length in the low 5 bits
            {"n=a,m=OOK_PCM,s=1,l=1,r=3,symbol_zero={3}8,symbol_one={3}c,symbol_sync={27}ffffffe",
                    "General purpose decoder 'a' m=4 s=1 l=1 r=3 sym=80000003 sym=c0000003 sym=fffffffb"},
            // getters: position in decimal, hex or octal; mask with or without value; format; map
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@8:{8}:id,get=state:{4}f:@0x10:[1:on 2:off],get=@010:%02d C:t:{12}",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[id @8 {8}0] get[state @16 {4}f 1:on 2:off]"
                    " get[t @8 {12}0 fmt=%02d C]"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@0:{8}0f:[ 0x1 : one   -2:minus  0xffffffff:all ]:n",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[n @0 {8}f 1:one -2:minus -1:all]"},
            // a 32-bit mask reaching the very end of the buffer is still inside it
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@51168:{32}:x", "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[x @51168 {32}0]"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@51199:{8}80:x", "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[x @51199 {8}80]"},
            // formats: literal text, %%, flags, width and precision around one conversion
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@0:{8}:%-+ 08.3d %% ok:x",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[x @0 {8}0 fmt=%-+ 08.3d %% ok]"},
            {"n=a,m=OOK_PPM,s=1,l=2,r=3,get=@0:{8}:%#x:x,get=@0:{8}:%5c:y,get=@0:{8}:%o%%:z",
                    "General purpose decoder 'a' m=5 s=1 l=2 r=3 get[x @0 {8}0 fmt=%#x] get[y @0 {8}0 fmt=%5c]"
                    " get[z @0 {8}0 fmt=%o%%]"},
    };
    for (const auto &r : rows) {
        // Adds the specification to failure messages; without it a failing comparison in this loop
        // would not tell which row it came from.
        SCOPED_TRACE(r.spec);
        parsed_flex p(r.spec);
        // This has to be an assertion that leaves the test, because describe() reads the parameter
        // block, which a refused specification does not have.
        ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(describe(p), r.settings);
        // The shared callback is the same for all specifications. What sets one decoder apart is
        // the parameter block in instance_ctx.
        EXPECT_EQ(p.decoder.decode_cb, &flex_callback);
        EXPECT_EQ(p.decoder.protocol_number, 0u);
    }
}

// Without unique the getter values are nested in the entries of rows, so their names are not
// top-level fields. With unique the chosen row is reported at the top level, which adds len, data
// and the getter names to the list.
TEST(FlexSpec, FieldListGrowsWithUnique)
{
    parsed_flex plain("n=a,m=OOK_PPM,s=1,l=2,r=3,get=@0:{8}:id");
    ASSERT_EQ(plain.result, FLEX_PARSE_OK);
    EXPECT_EQ(field_list(plain.decoder), "model count num_rows rows codes");

    // Eight getters, id and b to h, fill all the slots, so the list is also checked at its
    // longest. In get=1:c the bare 1 serves as the mask, as a getter without a mask would be
    // refused.
    parsed_flex unique("n=a,m=OOK_PPM,s=1,l=2,r=3,unique,get=@0:{8}:id,get=@8:{4}:b,get=1:c,get=1:d,get=1:e,get=1:f,get=1:g,get=1:h");
    ASSERT_EQ(unique.result, FLEX_PARSE_OK) << unique.error;
    EXPECT_EQ(field_list(unique.decoder), "model count num_rows rows codes len data id b c d e f g h");
}

// The messages are compared as a whole, with quoted key, value and newline. Changing the wording
// in the parser means changing it here too.
TEST(FlexSpec, BadSpecificationsAreRefusedWithTheirMessage)
{
    // Common start of the row-count messages. The rows append the number found, which is 0 for an
    // empty value and 2 for two bit rows such as {8}ff{8}ff.
    const std::string get_mask_rows = "Bad flex spec, \"match\", \"preamble\", and getter mask need exactly one bit row";
    // The position limits are tested one step beyond the accepted ones: 51169 + 31 = 51200 is the
    // first bit outside the buffer. The mask {8}81 at 51193 needs bits 51193 and 51193 + 7 =
    // 51200, so it is refused although its first bit lies inside.
    struct {
        const char *spec;
        std::string message;
    } const rows[] = {
            {"", "Bad flex spec, missing name!\n"},
            {"n=,m=OOK_PWM,s=1,l=2,r=3", "Bad flex spec, missing name!\n"},
            {"n=a,s=1,l=2,r=3", "Bad flex spec, missing modulation!\n"},
            {"n=a,m=OOK_PWM,l=2,r=3", "Bad flex spec, missing short width!\n"},
            {"n=a,m=OOK_PWM,s=1,r=3", "Bad flex spec, missing long width!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2", "Bad flex spec, missing reset limit!\n"},
            {"n=a,m=OOK_DMC,s=1,l=2,r=3", "Bad flex spec, missing tolerance limit!\n"},
            {"n=a,m=OOK_PIWM_RAW,s=1,l=2,r=3", "Bad flex spec, missing tolerance limit!\n"},
            {"n=a,m=OOK_PIWM_DC,s=1,l=2,r=3", "Bad flex spec, missing tolerance limit!\n"},
            {"n=a,m=OOK_PCM,s=1,l=1,r=3,symbol_zero={2}8", "Bad flex spec, symbol-one missing!\n"},
            {"n=a,m=OOK_PCM,s=1,l=1,r=3,symbol_one={2}8", "Bad flex spec, symbol-zero missing!\n"},
            {"n=a,m=PWM,s=1,l=2,r=3", "Bad flex spec, unknown modulation!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,colour=red", "Bad flex spec, unknown keyword (colour)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,bits>32", "Bad flex spec, unknown keyword (bits>32)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,bitsy=3", "Bad flex spec, unknown keyword (bitsy)!\n"},
            // keys that have no default need a value
            {"n", "Bad flex spec, missing value for \"n\"!\n"},
            {"n=a,m,s=1,l=2,r=3", "Bad flex spec, missing value for \"m\"!\n"},
            {"n=a,m=OOK_PWM,s,l=2,r=3", "Bad flex spec, missing value for \"s\"!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,match", "Bad flex spec, missing value for \"match\"!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get", "Bad flex spec, missing value for \"get\"!\n"},
            // numbers are whole, non-negative and decimal
            {"n=a,m=OOK_PWM,s=-400,l=2,r=3", "Bad flex spec, bad number for \"s\" (-400)!\n"},
            {"n=a,m=OOK_PWM,s=400us,l=2,r=3", "Bad flex spec, bad number for \"s\" (400us)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2.5,r=3", "Bad flex spec, bad number for \"l\" (2.5)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=99999999999", "Bad flex spec, bad number for \"r\" (99999999999)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,t=", "Bad flex spec, bad number for \"t\" ()!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,bits>=-1", "Bad flex spec, bad number for \"bits>\" (-1)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,repeats=x", "Bad flex spec, bad number for \"repeats\" (x)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,invert=yes", "Bad flex spec, bad number for \"invert\" (yes)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,prio=-1", "Bad flex spec, bad number for \"prio\" (-1)!\n"},
            // patterns
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,match=", get_mask_rows + " (0 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,match={8}ff{8}ff", get_mask_rows + " (2 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,preamble={1025}ff",
                    "Bad flex spec, \"match\", \"preamble\", and getter mask may have up to 1024 bits (1025 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,match={9000}",
                    "Bad flex spec, \"match\", \"preamble\", and getter mask may have up to 1024 bits (9000 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,symbol_one=", "Bad flex spec, \"symbol\" needs exactly one bit row (0 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,symbol_zero={28}0", "Bad flex spec, \"symbol\" may have up to 27 bits (28 found)!\n"},
            // getters
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}", "Bad flex spec, \"get\" missing name!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:id", "Bad flex spec, \"get\" missing mask (@0:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{0}:id", "Bad flex spec, \"get\" missing mask (@0:{0}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}ff/ff:id", get_mask_rows + " (2 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{33}:id", "Bad flex spec, getter mask may have up to 32 bits (33 found)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@-1:{8}:id", "Bad flex spec, \"get\" bit position out of range (@-1:{8}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@x:{8}:id", "Bad flex spec, \"get\" bit position out of range (@x:{8}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@:{8}:id", "Bad flex spec, \"get\" bit position out of range (@:{8}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@08:{8}:id", "Bad flex spec, \"get\" bit position out of range (@08:{8}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@51169:{32}:id", "Bad flex spec, \"get\" bit position out of range (@51169:{32}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@51200:{1}:id", "Bad flex spec, \"get\" bit position out of range (@51200:{1}:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@99999999999999999999:{1}:id",
                    "Bad flex spec, \"get\" bit position out of range (@99999999999999999999:{1}:id)!\n"},
            // the mask's highest set bit decides how far the getter reaches
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@51193:{8}81:id", "Bad flex spec, \"get\" bit position out of range (@51193:{8}81:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[1:on:x", "Bad flex spec, \"get\" bad value map (@0:{8}:[1:on:x)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[1:on]x:id", "Bad flex spec, \"get\" bad value map (@0:{8}:[1:on]x:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[1 on]:id", "Bad flex spec, \"get\" bad value map (@0:{8}:[1 on]:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[1:]:id", "Bad flex spec, \"get\" bad value map (@0:{8}:[1:]:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[on:1]:id", "Bad flex spec, \"get\" bad value map (@0:{8}:[on:1]:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[0x1ffffffff:big]:id",
                    "Bad flex spec, \"get\" bad value map (@0:{8}:[0x1ffffffff:big]:id)!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:[0:a 1:b 2:c 3:d 4:e 5:f 6:g 7:h 8:i 9:j 10:k 11:l 12:m 13:n 14:o 15:p 16:q]:id",
                    "Bad flex spec, \"get\" value map may have up to 16 entries!\n"},
            {"n=a,m=OOK_PWM,s=1,l=2,r=3,get=1:a,get=1:b,get=1:c,get=1:d,get=1:e,get=1:f,get=1:g,get=1:h,get=1:i",
                    "Maximum getter slots exceeded (8)!\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.spec);
        parsed_flex p(r.spec);
        EXPECT_EQ(p.result, FLEX_PARSE_BAD_SPEC);
        EXPECT_EQ(p.error, r.message);
        // A refusal must leave nothing behind: no block that the caller would have to free, and no
        // name pointing into one. This also covers rows where the name was read well before the
        // bad key.
        EXPECT_EQ(p.decoder.instance_ctx, nullptr);
        EXPECT_EQ(p.decoder.name, nullptr);
    }
}

// The format reaches printf with one int: anything that would read another
// argument, or that the C library leaves undefined, is refused.
TEST(FlexSpec, GetterFormatsNeedExactlyOneIntegerConversion)
{
    // Refused are other argument types such as %s and %f, length modifiers, a star that would
    // fetch a second argument, two conversions or none, conversions cut short, flags or precisions
    // that C leaves undefined for the conversion (# with d, 0 with c), and widths too large for an
    // int.
    const char *bad[] = {
            "%s", "%d%d", "%f", "%ld", "%hhd", "%n", "%p", "%*d", "%.*d", "%", "%5", "%-", "%%", "%% only",
            "%#d", "%#c", "%05c", "%.2c", "%99999999999d", "%.99999999999d", "%d %", "%d %s",
    };
    for (const char *format : bad) {
        SCOPED_TRACE(format);
        // The formats must not contain a comma or a colon. A comma would end the get key and a
        // colon would end the format part, so the parser would see a different text from the one
        // listed.
        std::string spec = std::string("n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:") + format + ":id";
        parsed_flex p(spec.c_str());
        EXPECT_EQ(p.result, FLEX_PARSE_BAD_SPEC);
        // a format part starts with "%", anything else is taken for the name
        if (format[0] == '%') {
            // The message has to quote the format literally, percent signs included, which would
            // fail if the text were itself used as a format.
            EXPECT_EQ(p.error, std::string("Bad flex spec, \"get\" format needs exactly one integer conversion (") + format + ")!\n");
        }
    }
}

// The call ends the process, so each check runs in a child process. gtest compares the exit status
// and what the child wrote to stderr.
TEST(FlexCreate, BadSpecificationEndsWithStatusOne)
{
    EXPECT_EXIT(flex_create_device("n=a,m=OOK_PWM,s=1,l=2,r=3,bogus"), testing::ExitedWithCode(1),
            exactly("Bad flex spec, unknown keyword (bogus)!\n"
                    "Use -X <spec> to add a general purpose decoder. For usage use -X help\n"));
    // A second kind of refusal, found inside a getter, takes the same way out. The %s has to
    // appear unchanged in the output.
    EXPECT_EXIT(flex_create_device("n=a,m=OOK_PWM,s=1,l=2,r=3,get=@0:{8}:%s:x"), testing::ExitedWithCode(1),
            exactly("Bad flex spec, \"get\" format needs exactly one integer conversion (%s)!\n"
                    "Use -X <spec> to add a general purpose decoder. For usage use -X help\n"));
}

TEST(FlexCreate, HelpRequestsPrintTheHelpAndEndWithStatusZero)
{
    // The cast gives the null pointer the same type as the string literals; with a bare nullptr
    // the compiler could not deduce one element type for the list. The other entries cover an
    // empty text, a question mark, capital letters and shortened forms of help.
    for (const char *spec : {static_cast<const char *>(nullptr), "", "?", "h", "HELP", "hel"}) {
        SCOPED_TRACE(spec ? spec : "(none)");
        // Unlike a bad specification, a request for help ends with status 0, and the help must be
        // the complete output.
        EXPECT_EXIT(flex_create_device(spec), testing::ExitedWithCode(0), exactly(help::flex_help_text));
    }
}

TEST(FlexCreate, ReturnsAnIndependentDefinition)
{
    // The returned definition belongs to the caller, here with no list or configuration to release
    // it later.
    r_decoder *d = flex_create_device(DOORBELL);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "General purpose decoder 'doorbell'");
    EXPECT_EQ(d->modulation, OOK_PWM);
    EXPECT_EQ(d->reset_us, 7000);
    // Two names exist: the decoder carries the long label, while the parameter block keeps the
    // bare name. The bare one appears as model in the decoded records.
    EXPECT_STREQ(static_cast<const flex_spec *>(d->instance_ctx)->name, "doorbell");
    // Two separate blocks. The parameters go first, because the pointer to them is stored in the
    // definition.
    free(d->instance_ctx);
    free(d);
}

// --- decoding test codes -------------------------------------------------------

struct flex_case {
    const char *name;
    // A borrowed pointer. Some cases pass c_str() of a temporary string, which lives until the end
    // of the whole expect_flex_cases call. Building the vector in a separate statement first would
    // leave those pointers dangling.
    const char *spec;
    // Rows as {bits}hex one after the other. An empty text gives a buffer without rows.
    std::string code;
    // The decoder's return value: 1 where a record is expected, otherwise one of the DECODE_
    // codes, which tell apart why the input was turned down. Cases with such a code expect an
    // empty record list.
    int result;
    std::vector<std::string> records;
};

// Parses a new specification for each case, so no state passes from one case to the next, then
// compares return value, records and log lines.
void expect_flex_cases(const std::vector<flex_case> &cases)
{
    for (const flex_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.spec + " " + c.code);
        parsed_flex p(c.spec);
        // Leaves this helper only, not the calling test, and skips the remaining cases of the
        // list.
        ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
        decoder_run run = decoder_run_code(p.decoder, c.code.c_str());
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.records, c.records);
        // At the default verbosity a decode must stay silent, also when it is refused.
        // VerboseLogsTheResultingRows covers the other setting.
        EXPECT_EQ(run.logs, std::vector<std::string>{});
    }
}

// The shortest specification the parser accepts for this line code. The widths are there because
// they are required; the test codes give the bits directly, so no pulse is measured against them.
constexpr const char *PPM = "n=t,m=OOK_PPM,s=1,l=2,r=3";

TEST(FlexDecode, RowAndBitFilters)
{
    // Wanting exactly 32 bits also raises the minimum number of repeats to 1, so a buffer with no
    // such row is refused.
    std::string spec_bits32 = std::string(PPM) + ",bits=32";
    std::string spec_bits_min32 = std::string(PPM) + ",bits>=32";
    std::string spec_rows = std::string(PPM) + ",rows>=2,rows<=3";
    // Both limits apply to the same row: it must have at least 8 bits and occur three times. The
    // {4}f row of the test is therefore not a candidate.
    std::string spec_repeats = std::string(PPM) + ",repeats>=3,bits>=8";
    // In the records count is the number of rows that passed the filters and num_rows the number
    // of rows received. Rows that failed the bit filter are still listed: one row of 32 bits
    // beside rows of 31 and 33 gives count 1, num_rows 3. Two equal rows where three are needed
    // end with DECODE_ABORT_EARLY, while a wrong number of rows or a wrong length ends with
    // DECODE_ABORT_LENGTH.
    expect_flex_cases({
            {"all rows", PPM, "{8}a5{4}c", 1,
                    {R"({"model":"t","count":2,"num_rows":2,"rows":[{"len":8,"data":"a5"},{"len":4,"data":"c0"}],"codes":["{8}a5","{4}c0"]})"}},
            {"empty buffer", PPM, "", DECODE_ABORT_LENGTH, {}},
            {"bits=32 takes 32", spec_bits32.c_str(), "{32}01020304{31}01020304{33}010203040", 1,
                    {R"({"model":"t","count":1,"num_rows":3,"rows":[{"len":32,"data":"01020304"},{"len":31,"data":"01020304"},{"len":33,"data":"0102030400"}],"codes":["{32}01020304","{31}01020304","{33}0102030400"]})"}},
            {"bits=32 refuses 31 and 33", spec_bits32.c_str(), "{31}01020304{33}010203040", DECODE_ABORT_LENGTH, {}},
            {"bits>=32 takes 32 and 33", spec_bits_min32.c_str(), "{31}01020304{32}01020304{33}010203040", 1,
                    {R"({"model":"t","count":2,"num_rows":3,"rows":[{"len":31,"data":"01020304"},{"len":32,"data":"01020304"},{"len":33,"data":"0102030400"}],"codes":["{31}01020304","{32}01020304","{33}0102030400"]})"}},
            {"too few rows", spec_rows.c_str(), "{8}ff", DECODE_ABORT_LENGTH, {}},
            {"too many rows", spec_rows.c_str(), "{8}ff{8}ff{8}ff{8}ff", DECODE_ABORT_LENGTH, {}},
            {"rows in range", std::string(spec_rows + ",countonly").c_str(), "{8}ff{8}ff{8}ff", 1, {R"({"model":"t","count":3})"}},
            {"repeated three times", std::string(spec_repeats + ",unique").c_str(), "{4}f{8}a5{8}a5{8}a5", 1,
                    {R"({"model":"t","count":3,"num_rows":4,"len":8,"data":"a5"})"}},
            {"repeated twice only", spec_repeats.c_str(), "{8}a5{8}a5{8}a4", DECODE_ABORT_EARLY, {}},
    });
}

// A pattern that is nowhere to be found ends with DECODE_FAIL_SANITY, not with a length code,
// since the rows had already passed the row and bit filters.
TEST(FlexDecode, MatchAndPreamble)
{
    // Inverting 5a0 over 12 bits gives a5f, and the four unused bits of the last byte stay 0,
    // hence a5f0. Reflecting works byte by byte: 01 80 becomes 80 01. For the preamble, 55aa12
    // loses 55 and aa and keeps 12; a row that ends with its preamble is kept with length 0 and
    // still counts.
    expect_flex_cases({
            // the doorbell: three copies of the 24-bit code among other rows
            {"doorbell", DOORBELL, "{24}a9878c{24}a9878c{24}a9878c{5}f8", 1,
                    {R"({"model":"doorbell","count":3,"num_rows":4,"rows":[{"len":24,"data":"a9878c"},{"len":24,"data":"a9878c"},{"len":24,"data":"a9878c"},{"len":5,"data":"f8"}],"codes":["{24}a9878c","{24}a9878c","{24}a9878c","{5}f8"]})"}},
            {"doorbell pattern missing", DOORBELL, "{24}a9878d{24}a9878d{24}a9878d", DECODE_FAIL_SANITY, {}},
            // unique shows the first row holding the pattern and the number of such rows
            {"unique match in rows 2 and 4", "n=t,m=OOK_PPM,s=1,l=2,r=3,match={8}3c,unique", "{16}0000{16}003c{16}ffff{16}3cff", 1,
                    {R"({"model":"t","count":2,"num_rows":4,"len":16,"data":"003c"})"}},
            // the match has to end inside the row
            {"match at the row's end", "n=t,m=OOK_PPM,s=1,l=2,r=3,match={4}c,countonly", "{12}00c", 1, {R"({"model":"t","count":1})"}},
            {"match cut by the row's end", "n=t,m=OOK_PPM,s=1,l=2,r=3,match={4}c,countonly", "{11}00c", DECODE_FAIL_SANITY, {}},
            // rows with the preamble lose it and what came before; others stay
            {"preamble", "n=t,m=OOK_PPM,s=1,l=2,r=3,preamble={8}aa", "{24}55aa12{16}1234{20}faa34", 1,
                    {R"({"model":"t","count":2,"num_rows":3,"rows":[{"len":8,"data":"12"},{"len":16,"data":"1234"},{"len":8,"data":"34"}],"codes":["{8}12","{16}1234","{8}34"]})"}},
            {"preamble with unique", "n=t,m=OOK_PPM,s=1,l=2,r=3,preamble={8}aa,unique", "{16}1234{20}0aa34{24}55aa12", 1,
                    {R"({"model":"t","count":2,"num_rows":3,"len":8,"data":"34"})"}},
            {"preamble ends the row", "n=t,m=OOK_PPM,s=1,l=2,r=3,preamble={8}aa,unique", "{8}aa", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":0,"data":""})"}},
            {"preamble missing", "n=t,m=OOK_PPM,s=1,l=2,r=3,preamble={8}aa", "{16}1234", DECODE_FAIL_SANITY, {}},
            // invert and reflect come before the pattern search
            {"invert then match", "n=t,m=OOK_PPM,s=1,l=2,r=3,invert,match={8}a5,unique", "{12}5a0", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":12,"data":"a5f0"})"}},
            {"reflect", "n=t,m=OOK_PPM,s=1,l=2,r=3,reflect,unique", "{16}0180", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":16,"data":"8001"})"}},
    });
}

// Each of these options rewrites the row into a shorter one before it is reported, so len is the
// number of decoded bits and not the number received.
TEST(FlexDecode, RowsAreRecoded)
{
    // The symbol row splits into 1111 100 110 110 100 and then zeros: sync, 0, 1, 1, 0, stop, so
    // four bits 0110. In the UART row 0 10000000 1 is 01 and 0 01111111 1 is fe. Differential
    // Manchester cd34 is read in pairs 11 00 11 01 00 11 01 00, where equal halves are 1 and
    // different ones 0: 11101101, or ed.
    expect_flex_cases({
            // "100" is a 0, "110" a 1, the sync "1111" is skipped; decoding stops at a stranger
            {"symbols", "n=t,m=OOK_PCM,s=1,l=1,r=3,symbol_zero={3}8,symbol_one={3}c,symbol_sync={4}f,unique",
                    "{22}f9b400", 1, {R"({"model":"t","count":1,"num_rows":1,"len":4,"data":"60"})"}},
            // UART 8N1: start 0, data least significant bit first, stop 1
            {"uart", "n=t,m=OOK_PCM,s=1,l=1,r=3,decode_uart,unique", "{20}404ff", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":16,"data":"01fe"})"}},
            {"uart stops at a bad stop bit", "n=t,m=OOK_PCM,s=1,l=1,r=3,decode_uart,unique", "{20}404fe", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"01"})"}},
            // differential Manchester: a transition at every bit boundary, a mid-bit one for 0
            {"dm", "n=t,m=OOK_PCM,s=1,l=1,r=3,decode_dm,unique", "{16}cd34", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"ed"})"}},
    });
}

TEST(FlexDecode, Getters)
{
    // Reads the first four bits and looks the number up in the map. A number without an entry is
    // reported as the plain number, so the type of the field in the output depends on the value.
    const char *state = "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@0:{4}f:[1:on 2:off]:state";
    // Worked values: mask 0f on a5 covers four bits from position 0, which gives a, or 10. Mask d
    // on b (1011) takes bits 0, 1 and 3, so 1, 0, 1 become 5. Eight bits from position 4 of an
    // 8-bit ff are four ones and four zeros, 240. A full 32-bit ffffffff shows as -1 because the
    // value is stored as an int.
    expect_flex_cases({
            {"second byte", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@8:{8}:id", "{24}12ab34", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":24,"data":"12ab34","id":171})"}},
            {"mapped value", state, "{8}1f", 1, {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"1f","state":"on"})"}},
            {"second map entry", state, "{8}2f", 1, {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"2f","state":"off"})"}},
            {"unmapped value", state, "{8}3f", 1, {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"3f","state":3})"}},
            // leading zero mask bits narrow the window to the set bits
            {"narrowed mask", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@0:{8}0f:n", "{8}a5", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"a5","n":10})"}},
            // clear mask bits inside the window are skipped: bits 0, 1 and 3 of 1101 0000
            {"mask with a hole", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@0:{4}d:n", "{4}b", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":4,"data":"b0","n":5})"}},
            // bits past the row's end read as 0, even where the buffer holds other rows
            {"beyond the row", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@4:{8}:n", "{8}ff", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"ff","n":240})"}},
            {"into the next row's storage", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@1020:{8}:n", "{8}ff{1024}ff", 1,
                    {R"({"model":"t","count":2,"num_rows":2,"len":8,"data":"ff","n":0})"}},
            {"far beyond the row", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@51168:{32}:n", "{8}ff", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"ff","n":0})"}},
            {"all 32 bits", "n=t,m=OOK_PPM,s=1,l=2,r=3,unique,get=@0:{32}:n,get=@0:{32}:[0xffffffff:all]:m", "{32}ffffffff", 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":32,"data":"ffffffff","n":-1,"m":"all"})"}},
            // without unique every row has its own getter values
            {"per row", "n=t,m=OOK_PPM,s=1,l=2,r=3,get=@0:{4}:hi", "{8}a5{8}5a", 1,
                    {R"({"model":"t","count":2,"num_rows":2,"rows":[{"len":8,"data":"a5","hi":10},{"len":8,"data":"5a","hi":5}],"codes":["{8}a5","{8}5a"]})"}},
    });
}

// Calls the rendering step directly and inspects the record list, as the JSON records of the other
// tests show the number but not the format attached to it.
TEST(FlexDecode, GetterFormatTravelsWithTheValue)
{
    parsed_flex p("n=t,m=OOK_PPM,s=1,l=2,r=3,get=@0:{8}:%04x h:raw,get=@0:{4}:hi");
    ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
    // One byte is enough, because the call passes the row length of 8 bits along and both getters
    // stay within it.
    const uint8_t row[] = {0xa5};
    // Starts from an empty list and returns the first record. The records follow the order of the
    // get keys, which the checks on data and data->next rely on.
    data_record *data = render_getters(nullptr, row, 8, &p.params());
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->key, "raw");
    EXPECT_EQ(data->value.v_int, 0xa5);
    EXPECT_STREQ(data->format, "%04x h");
    ASSERT_NE(data->next, nullptr);
    EXPECT_EQ(data->next->value.v_int, 0xa);
    // A getter without a format must leave the pointer null, not carry over the one from the
    // getter before it.
    EXPECT_EQ(data->next->format, nullptr);
    data_free(data);
}

// Rows that run on past one row slot are handled whole.
TEST(FlexDecode, LongRows)
{
    // 500 hex digits of four bits each are exactly the 2000 bits announced.
    std::string code = "{2000}" + std::string(500, 'f');
    // 200 zero digits, a5 and 298 digits f add up to 500 digits as well. The preamble ends at bit
    // 808, leaving 2000 - 808 = 1192 bits, so the getter at 1184 reads the last eight of them and
    // must find 255.
    std::string preamble_code = "{2000}" + std::string(200, '0') + "a5" + std::string(298, 'f');
    expect_flex_cases({
            {"long row", "n=t,m=OOK_PPM,s=1,l=2,r=3,countonly,bits>=2000", code, 1, {R"({"model":"t","count":1})"}},
            {"preamble in a long row", "n=t,m=OOK_PPM,s=1,l=2,r=3,preamble={8}a5,unique,get=@1184:{8}:last", preamble_code, 1,
                    {R"({"model":"t","count":1,"num_rows":1,"len":1192,"data":")" + std::string(298, 'f') + R"(","last":255})"}},
    });
}

// The countonly record shows nothing of the rows, while the log still does. It lists them after
// the preamble was removed: a5f has become 5f.
TEST(FlexDecode, VerboseLogsTheResultingRows)
{
    parsed_flex p("n=bell,m=OOK_PPM,s=1,l=2,r=3,preamble={4}a,countonly");
    ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
    // The last argument raises the verbosity; the cases run through expect_flex_cases leave it out
    // and expect no log.
    decoder_run run = decoder_run_code(p.decoder, "{12}a5f", 1);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.records, std::vector<std::string>{R"({"model":"bell","count":1})"});
    EXPECT_EQ(run.logs, std::vector<std::string>{R"({"src":"bell","lvl":5,"msg":"","num_rows":1,"codes":["{8}5f"]})"});
}

// --- line codes ----------------------------------------------------------------

constexpr uint32_t RATE = 250000; // 4 us per sample

// Pulse and gap widths in microseconds.
pulse_data make_package(const std::vector<std::pair<int, int>> &pairs)
{
    // Zeroing matters for pulse_count, which the loop uses as its write position. The caller must
    // not pass more pairs than the package has slots, since the loop does not check.
    pulse_data p{};
    p.sample_rate = RATE;
    for (const auto &[pulse, gap] : pairs) {
        // Turns microseconds into samples at the rate above, so 400 us become 100 samples. The
        // division drops any remainder, and the widths in the tests are multiples of 4 to stay
        // exact.
        p.pulse[p.pulse_count] = pulse / 4;
        p.gap[p.pulse_count] = gap / 4;
        ++p.pulse_count;
    }
    return p;
}

// The decoder's line code picks the slicer, and each timing key reaches the
// field that slicer reads.
TEST(FlexDecode, LineCodes)
{
    // Longer than the reset limit of every specification below (3000 us), so this gap closes the
    // row and the message.
    const int END = 20000;
    // PWM: short pulse 1, long pulse 0, 0xa5 after a sync pulse
    auto pwm = [](int sync) {
        // Builds the package for 0xa5. A sync width of 0 leaves out the leading pulse, otherwise
        // the sync comes first, followed by an ordinary gap.
        std::vector<std::pair<int, int>> v;
        if (sync) {
            v.push_back({sync, 400});
        }
        for (int bit : {1, 0, 1, 0, 0, 1, 0, 1}) {
            v.push_back({bit ? 400 : 800, 400});
        }
        // Replaces the short gap after the last bit, which would otherwise leave the row open.
        v.back().second = END;
        return v;
    };
    // PPM: short gap 0, long gap 1; a 2 ms gap between the nibbles starts a row
    std::vector<std::pair<int, int>> ppm;
    // The -1 is a marker and not a bit. Its gap of 2000 us lies between the gap limit of 1200 and
    // the reset limit of 3000, so it starts a new row without ending the message.
    for (int bit : {1, 0, 1, 0, -1, 0, 1, 0, 1}) {
        ppm.push_back({200, bit < 0 ? 2000 : bit ? 800 : 400});
    }
    // In this code the gap carries the bit, so the fourth bit after the break needs a closing
    // pulse. The END gap behind it adds no bit.
    ppm.push_back({200, END});
    // NRZ 1010 0101: runs of 1, 1, 1 and 1 bits of carrier, gaps of 1, 2, 1 bits
    std::vector<std::pair<int, int>> nrz = {{400, 400}, {400, 800}, {400, 400}, {400, END}};
    // RZ: every 1 is a 200 us pulse in a 400 us bit period
    std::vector<std::pair<int, int>> rz = {{200, 600}, {200, 1000}, {200, 600}, {200, END}};

    // The sync cases differ in num_rows: without the y key the 1200 us pulse splits off a row of
    // its own, giving 2, and with it there is just one. The limit bits>=8 keeps that extra row out
    // of the count in the first case.
    struct {
        const char *spec;
        std::vector<std::pair<int, int>> pairs;
        bool fsk;
        const char *record;
    } const rows[] = {
            {"n=t,m=OOK_PWM,s=400,l=800,r=3000", pwm(0), false,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":8,"data":"a5"}],"codes":["{8}a5"]})"},
            // without its sync width a sync pulse breaks the row
            {"n=t,m=OOK_PWM,s=400,l=800,r=3000,t=100,bits>=8,unique", pwm(1200), false,
                    R"({"model":"t","count":1,"num_rows":2,"len":8,"data":"a5"})"},
            {"n=t,m=OOK_PWM,s=400,l=800,r=3000,t=100,y=1200,bits>=8,unique", pwm(1200), false,
                    R"({"model":"t","count":1,"num_rows":1,"len":8,"data":"a5"})"},
            {"n=t,m=FSK_PWM,s=400,l=800,r=3000", pwm(0), true,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":8,"data":"a5"}],"codes":["{8}a5"]})"},
            {"n=t,m=OOK_PPM,s=400,l=800,g=1200,r=3000", ppm, false,
                    R"({"model":"t","count":2,"num_rows":2,"rows":[{"len":4,"data":"a0"},{"len":4,"data":"50"}],"codes":["{4}a0","{4}50"]})"},
            // the final gap adds zeros up to reset / long
            {"n=t,m=OOK_PCM,s=400,l=400,r=3000", nrz, false,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":15,"data":"a500"}],"codes":["{15}a500"]})"},
            {"n=t,m=FSK_PCM,s=400,l=400,r=3000", nrz, true,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":15,"data":"a500"}],"codes":["{15}a500"]})"},
            {"n=t,m=OOK_RZ,s=200,l=400,r=3000", rz, false,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":15,"data":"a500"}],"codes":["{15}a500"]})"},
            // Manchester needs no long width: the implied 0, then a bit for every
            // pulse or gap longer than 1.5 short widths since the last bit
            {"n=t,m=OOK_MC_ZEROBIT,s=400,r=3000", {{800, 800}, {800, 800}, {400, END}}, false,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":5,"data":"50"}],"codes":["{5}50"]})"},
            // differential Manchester: a long width is a 0, two short widths a 1
            {"n=t,m=OOK_DMC,s=400,l=800,r=3000,t=100", {{800, 800}, {400, 400}, {800, END}}, false,
                    R"({"model":"t","count":1,"num_rows":1,"rows":[{"len":4,"data":"20"}],"codes":["{4}20"]})"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.spec);
        parsed_flex p(r.spec);
        ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
        // A new one for each row, so that records of earlier line codes do not add up. It has to
        // outlive the instance below, which holds its address.
        decoder_run run{};
        // Works on a copy of the decoder, so the capture callbacks are not written into the parsed
        // one. The copy shares the parameter block, which p still owns; p must therefore outlive
        // the run.
        decoder_harness_detail::capturing_decoder instance{p.decoder, &run};
        instance.decoder.data_cb = &decoder_harness_detail::capture_data;
        instance.decoder.log_cb = &decoder_harness_detail::capture_log;
        ptr_list decoders{};
        // The list stores the address of the local instance, not a copy, so the instance must stay
        // in place while the demodulators run.
        list_push(&decoders, &instance.decoder);
        pulse_data package = make_package(r.pairs);
        // The slicers for OOK and FSK are reached through different functions. A decoder with FSK
        // modulation needs the FSK run to see the package.
        int events = r.fsk ? run_fsk_demods(&decoders, &package) : run_ook_demods(&decoders, &package);
        // No release function is passed because the one element lives on the stack.
        list_free_elems(&decoders, nullptr);
        EXPECT_EQ(events, 1);
        EXPECT_EQ(run.records, std::vector<std::string>{r.record});
    }
}

// Timings up to the largest a specification takes meet widths from one
// sample to the largest a package holds. Every product of them must fit,
// which the sanitizer build checks (three short widths overflowed the OSV1
// slicer), and the counts are what each line code's rules make of such
// widths: a width that fits no symbol never turns into bits by wrapping.
TEST(FlexDecode, ExtremeTimings)
{
    // The largest value a width can have in a specification here and in a package, so sums and
    // products of two of them go past 32 bits.
    constexpr int MAX = INT32_MAX;
    // One shortest pulse; a mix in which largest and smallest widths meet; then 13 pulses of half
    // the maximum and 14 of the full maximum, to give long runs. That is 1 + 3 + 13 + 14 = 31
    // pulses.
    std::vector<std::vector<std::pair<int, int>>> const packages = {
            {{1, 1}},
            {{MAX, MAX}, {MAX, 1}, {1, MAX}},
            std::vector<std::pair<int, int>>(13, {MAX / 2, MAX / 2}),
            std::vector<std::pair<int, int>>(14, {MAX, MAX}),
    };
    // The events figure is the sum over the four packages, not the result of a single one. Adding
    // or changing a package means working out the numbers of all rows again.
    struct {
        const char *spec;
        bool fsk;
        int events;
    } const rows[] = {
            {"n=x,m=OOK_MC_OSV1,s=2147483647,l=1,r=1", false, 0},
            {"n=x,m=OOK_MC_OSV1,s=2147483647,l=2147483647,r=2147483647", false, 0},
            {"n=x,m=OOK_MC_OSV1,s=1,l=1,r=1", false, 0},
            {"n=x,m=OOK_PCM,s=2147483647,l=2147483647,r=2147483647,g=2147483647,t=2147483647", false, 3},
            {"n=x,m=OOK_PCM,s=1,l=2147483647,r=2147483647,t=2147483647", false, 4},
            {"n=x,m=OOK_PCM,s=1,l=1,r=1", false, 30},
            {"n=x,m=OOK_PPM,s=2147483647,l=2147483647,r=2147483647,g=2147483647,y=2147483647", false, 18},
            {"n=x,m=OOK_PPM,s=1,l=2147483647,r=2147483647,t=2147483647", false, 18},
            {"n=x,m=OOK_PWM,s=2147483647,l=2147483647,r=2147483647,g=2147483647,y=2147483647,t=2147483647", false, 4},
            {"n=x,m=OOK_PWM,s=1,l=2147483647,r=1,y=2147483647", false, 30},
            {"n=x,m=OOK_MC_ZEROBIT,s=2147483647,r=2147483647,t=2147483647", false, 4},
            {"n=x,m=OOK_MC_ZEROBIT,s=1,r=1", false, 30},
            {"n=x,m=OOK_PIWM_RAW,s=2147483647,l=2147483647,r=2147483647,t=2147483647", false, 3},
            {"n=x,m=OOK_PIWM_RAW,s=1,l=2147483647,r=2147483647,t=2147483647", false, 4},
            {"n=x,m=OOK_PIWM_DC,s=2147483647,l=2147483647,r=2147483647,t=2147483647", false, 4},
            {"n=x,m=OOK_DMC,s=2147483647,l=2147483647,r=2147483647,t=2147483647", false, 0},
            {"n=x,m=OOK_DMC,s=1,l=2147483647,r=1,t=2147483647", false, 0},
            {"n=x,m=FSK_PCM,s=2147483647,l=2147483647,r=2147483647", true, 3},
            {"n=x,m=FSK_PWM,s=2147483647,l=2147483647,r=2147483647,y=2147483647,t=2147483647", true, 4},
            {"n=x,m=FSK_MC_ZEROBIT,s=2147483647,r=2147483647", true, 4},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.spec);
        parsed_flex p(r.spec);
        ASSERT_EQ(p.result, FLEX_PARSE_OK) << p.error;
        decoder_run run{};
        decoder_harness_detail::capturing_decoder instance{p.decoder, &run};
        instance.decoder.data_cb = &decoder_harness_detail::capture_data;
        instance.decoder.log_cb = &decoder_harness_detail::capture_log;
        ptr_list decoders{};
        list_push(&decoders, &instance.decoder);
        int events = 0;
        // The same decoder receives the packages one after the other, as it would in a running
        // program, and the captured records add up over them.
        for (const auto &widths : packages) {
            // Built inside the loop so that each package starts empty. The widths go in unscaled,
            // as make_package would divide them by 4 and the extremes would be lost.
            pulse_data package{};
            package.sample_rate = 1000000; // one sample per microsecond
            for (const auto &[pulse, gap] : widths) {
                package.pulse[package.pulse_count] = pulse;
                package.gap[package.pulse_count] = gap;
                ++package.pulse_count;
            }
            events += r.fsk ? run_fsk_demods(&decoders, &package) : run_ook_demods(&decoders, &package);
        }
        list_free_elems(&decoders, nullptr);
        EXPECT_EQ(events, r.events);
        // Ties the two countings together: each reported event must have delivered exactly one
        // record, so an event without output or a second record would show up here.
        EXPECT_EQ(run.records.size(), static_cast<size_t>(r.events));
    }
}

// --- registration through the options ----------------------------------------

TEST(FlexOption, EachSpecificationRegistersOneDecoder)
{
    // The configuration owns what the options register, so this test frees no decoder itself.
    r_config *cfg = r_create_cfg();
    // Kept in named strings because the test overwrites them later on, which would not be possible
    // with literals.
    std::string a = "n=one,m=OOK_PWM,s=400,l=800,r=7000";
    std::string b = "n=two,m=FSK_PCM,s=100,l=100,r=1000,unique,get=@0:{8}:id";
    parse_conf_option(cfg, 'X', a.data());
    parse_conf_option(cfg, 'X', b.data());
    ptr_list *list = &cfg->demod->active_decoders;
    // Asserted, because the next lines read the first two items, and these would not exist if a
    // registration had failed.
    ASSERT_EQ(list->count, 2u);
    auto *one = static_cast<r_decoder *>(list->items[0]);
    auto *two = static_cast<r_decoder *>(list->items[1]);
    EXPECT_STREQ(one->name, "General purpose decoder 'one'");
    EXPECT_STREQ(two->name, "General purpose decoder 'two'");
    // These decoders keep the number 0 when they are registered.
    EXPECT_EQ(one->protocol_number, 0u);
    EXPECT_EQ(two->modulation, FSK_PCM);
    // Each decoder needs its own parameter block; with a shared one the second specification would
    // also change what the first decoder looks for.
    EXPECT_NE(one->instance_ctx, two->instance_ctx);
    // Registration attaches the regular output handler, which the parser alone does not do and
    // which the decoding tests above replace with their capture functions.
    EXPECT_EQ(one->data_cb, &data_acquired_handler);
    EXPECT_EQ(field_list(*two), "model count num_rows rows codes len data id");
    // the option texts may go; the decoders keep their own copies
    a.assign(a.size(), 'x');
    // The new text has the same length and so overwrites the characters where they were. A decoder
    // that still pointed into the option text would now read x instead of its getter name.
    b.assign(b.size(), 'x');
    EXPECT_STREQ(static_cast<const flex_spec *>(two->instance_ctx)->getters[0].name, "id");
    // the parameter blocks go with the instances (the sanitizer build checks for leaks)
    r_free_cfg(cfg);
    // The call before releases what the configuration holds but not the block itself, which has to
    // be freed separately and last.
    free(cfg);
}

} // namespace
