// Data records: building with the tag protocol, ownership rules, arrays, the
// generic output dispatch and the compact JSON rendering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data.h"

namespace {

// Pins down the record interface through what a caller can observe: JSON text, fields, retain
// counts and messages on stderr. Most tests build a record with data_make's tagged argument list,
// render it with this helper and release it with one data_free, which also has to release nested
// records and arrays handed over to it. The helper fills the buffer with 0xff bytes first, so the
// renderer must write its own terminator, and checks that the returned length equals the text's
// length. Leaks and double releases do not fail an expectation here; they need a sanitizer run to
// show.
std::string jsons(data_record *data, size_t size = 1024)
{
    std::string buf(size, '\xff');
    size_t n = data_print_jsons(data, buf.data(), size);
    EXPECT_EQ(n, strlen(buf.c_str())) << "returned length differs from the text";
    return buf.c_str();
}

TEST(DataMake, AllValueTypesInOrder)
{
    // Not freed in this test: as a VT_RECORD value it belongs to the outer record. The same goes
    // for the array made inside the call below.
    data_record *nested = data_make("count", "", VT_INT, 3, nullptr);
    int ints[] = {1, -2};
    // Each element is a key, a label, a type tag and a value, and a null key ends the list. The
    // arguments are variadic, so their C types must fit the tags exactly: 21.5 for VT_DOUBLE,
    // never a plain 21.
    data_record *data = data_make(
            "model", "", VT_STRING, "Acme-TH",
            "id", "ID", VT_INT, 42,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, 21.5,
            "frames", "", VT_RECORD, nested,
            "rows", "", VT_ARRAY, data_array(2, VT_INT, ints),
            nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(jsons(data), R"({"model":"Acme-TH","id":42,"temperature_C":21.5,"frames":{"count":3},"rows":[1,-2]})");

    // Elements form a chain in argument order, so two steps from the model reach the temperature.
    data_record *temp = data->next->next;
    EXPECT_STREQ(temp->key, "temperature_C");
    EXPECT_STREQ(temp->label, "Temperature");
    // VT_FORMAT only modifies the value that follows it: the element keeps the type of the value
    // and stores the format beside it. The JSON above shows the bare 21.5 without the unit.
    EXPECT_EQ(temp->type, VT_DOUBLE);
    EXPECT_STREQ(temp->format, "%.1f C");
    EXPECT_EQ(data->format, nullptr);
    data_free(data);
}

TEST(DataMake, LabelDefaultsToKeyButEmptyStaysEmpty)
{
    // A null in the label's place does not end the list; only a null key does.
    data_record *data = data_make("id", nullptr, VT_INT, 1, "channel", "", VT_INT, 2, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->label, "id");
    // Compares the addresses, not the texts. Sharing one string between key and label would make
    // releasing both a double free.
    EXPECT_NE(data->label, data->key); // an owned copy
    EXPECT_STREQ(data->next->label, "");
    data_free(data);
}

TEST(DataMake, StringsAreCopied)
{
    char text[] = "before";
    data_record *data = data_make("s", "", VT_STRING, text, nullptr);
    ASSERT_NE(data, nullptr);
    // Overwrites the caller's buffer in place; both words take seven bytes with the terminator, so
    // the copy fits.
    strcpy(text, "after!");
    EXPECT_STREQ(static_cast<char *>(data->value.v_ptr), "before");
    data_free(data);
}

TEST(DataMake, FalseConditionDropsValueAndItsFormat)
{
    // Every dropped value owns memory; the sanitizer run checks it is released.
    data_record *dropped_record = data_make("x", "", VT_INT, 1, nullptr);
    const char *strs[] = {"a", "b"};
    // The condition may stand before or after the format, and a dropped element's arguments must
    // still be consumed. Otherwise the tags that follow would be read out of step and "kept" would
    // come out wrong.
    data_record *data = data_make(
            "model", "", VT_STRING, "M",
            "gone_str", "", VT_COND, 0, VT_STRING, "text",
            "gone_fmt", "", VT_COND, 0, VT_FORMAT, "%d", VT_INT, 5,
            "gone_fmt2", "", VT_FORMAT, "%d", VT_COND, 0, VT_INT, 5,
            "gone_rec", "", VT_COND, 0, VT_RECORD, dropped_record,
            "gone_arr", "", VT_COND, 0, VT_ARRAY, data_array(2, VT_STRING, strs),
            "gone_any", "", VT_COND, 1, VT_COND, 0, VT_INT, 6, // any zero flag drops
            "kept", "", VT_COND, 1, VT_FORMAT, "%03d", VT_INT, 7,
            nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(jsons(data), R"({"model":"M","kept":7})");
    // The kept element directly follows the model: dropped ones leave no empty links in the chain.
    EXPECT_STREQ(data->next->format, "%03d");
    data_free(data);
}

TEST(DataMake, TagMisuseFailsWithMessage)
{
    // The calls are wrapped in lambdas without captures, which convert to function pointers, so
    // each runs only once stderr is being captured.
    struct {
        const char *name;
        data_record *(*make)();
        const char *message;
    } cases[] = {
            {"format twice",
                    [] { return data_make("a", "", VT_INT, 1, "b", "", VT_FORMAT, "%d", VT_FORMAT, "%x", VT_INT, 2, nullptr); },
                    "vdata_make() format type used twice\n"},
            {"value count tag",
                    [] { return data_make("a", "", VT_INT, 1, "b", "", VT_COUNT, 2, nullptr); },
                    "vdata_make() bad data type (5)\n"},
            {"unknown tag after format",
                    [] { return data_make("a", "", VT_FORMAT, "%d", 9, 2, nullptr); },
                    "vdata_make() bad data type (9)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        data_record *data = c.make();
        std::string err = testing::internal::GetCapturedStderr();
        // In the first two cases the element "a" is already complete when the bad tag is met, so
        // failure also has to discard earlier work.
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(err, c.message);
    }
}

TEST(DataAppend, AddsAfterTheLastElement)
{
    // A null record is a valid start: the first append creates the chain, and its result has to be
    // kept as the head.
    data_record *data = data_append(nullptr, "a", "", VT_INT, 1, nullptr);
    // Two elements in one call keep their order behind the existing one.
    data = data_append(data, "b", "", VT_INT, 2, "c", "", VT_INT, 3, nullptr);
    data = data_append(data, "d", "", VT_INT, 4, nullptr);
    EXPECT_EQ(jsons(data), R"({"a":1,"b":2,"c":3,"d":4})");
    data_free(data);
}

TEST(DataAppend, FailureReleasesTheRecordPassedIn)
{
    data_record *data = data_make("a", "", VT_INT, 1, nullptr);
    // A retained head makes the release visible: data_free only drops the count.
    data_retain(data);
    // Keeps the expected error message out of the test's output.
    testing::internal::CaptureStderr();
    data_record *result = data_append(data, "b", "", VT_COUNT, 0, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, nullptr);
    // The retain raised the count to 1 and the failed append took it back to 0. Without the
    // retain, the record would be gone and these reads would touch freed memory.
    EXPECT_EQ(data->retain, 0u);
    // The failed element must not have been linked to the surviving head.
    EXPECT_EQ(data->next, nullptr);
    data_free(data);
}

TEST(DataPrepend, PutsNewElementsFirstAndKeepsRecordOnFailure)
{
    data_record *data = data_make("model", "", VT_STRING, "M", nullptr);
    // The new elements keep their own order, time before src, and the result is the new head, so
    // the old pointer must be replaced.
    data = data_prepend(data, "time", "", VT_STRING, "@0.5s", "src", "", VT_INT, 1, nullptr);
    EXPECT_EQ(jsons(data), R"({"time":"@0.5s","src":1,"model":"M"})");

    testing::internal::CaptureStderr();
    data_record *result = data_prepend(data, "x", "", VT_COUNT, 0, nullptr);
    testing::internal::GetCapturedStderr();
    // Unlike a failed append, which returns null and releases the record, a failed prepend gives
    // the same record back and the caller still owns it.
    EXPECT_EQ(result, data);
    EXPECT_EQ(data->retain, 0u);
    EXPECT_EQ(jsons(data), R"({"time":"@0.5s","src":1,"model":"M"})");
    data_free(data);
}

TEST(DataFree, RetainDefersRelease)
{
    data_record *data = data_make("a", "", VT_STRING, "x", nullptr);
    EXPECT_EQ(data_retain(data), data);
    // The count holds the extra owners only, so a fresh record has 0 and one retain calls for two
    // frees in total.
    EXPECT_EQ(data->retain, 1u);
    data_free(data);
    EXPECT_EQ(data->retain, 0u);
    EXPECT_STREQ(data->key, "a"); // still alive
    data_free(data);
    // Both calls accept null, so callers need no check of their own.
    data_free(nullptr);
    EXPECT_EQ(data_retain(nullptr), nullptr);
}

TEST(DataArray, EmptyAndNegative)
{
    // The keyword struct is required: a function of the same name hides the type.
    struct data_array *empty = data_array(0, VT_INT, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(empty->values, nullptr);
    data_record *data = data_make("rows", "", VT_ARRAY, empty, nullptr);
    EXPECT_EQ(jsons(data), R"({"rows":[]})");
    data_free(data);

    // A negative count is refused with null, so there is nothing to release.
    EXPECT_EQ(data_array(-1, VT_INT, nullptr), nullptr);
}

TEST(DataArray, ElementTypes)
{
    char s0[] = "{12}abc";
    // A null entry is allowed among strings and is rendered as an empty string.
    char *strs[] = {s0, nullptr};
    double dbls[] = {0.5, 1e8};
    // Records and inner arrays pass to the array that takes them, and through it to the outer
    // record; the single data_free at the end covers them all.
    data_record *recs[] = {data_make("a", "", VT_INT, 1, nullptr), data_make("b", "", VT_INT, 2, nullptr)};
    int ints[] = {4, 5};
    struct data_array *inner[] = {data_array(2, VT_INT, ints)};

    data_record *data = data_make(
            "codes", "", VT_ARRAY, data_array(2, VT_STRING, strs),
            "dbls", "", VT_ARRAY, data_array(2, VT_DOUBLE, dbls),
            "recs", "", VT_ARRAY, data_array(2, VT_RECORD, recs),
            "nested", "", VT_ARRAY, data_array(1, VT_ARRAY, inner),
            nullptr);
    s0[0] = 'X'; // the array keeps its own copy of strings
    EXPECT_EQ(jsons(data), R"({"codes":["{12}abc",""],"dbls":[0.5,1e+08],"recs":[{"a":1},{"b":2}],"nested":[[4,5]]})");
    data_free(data);
}

// An output that only has print_data: data_output_print must fall back to it.
struct counting_output {
    // Has to stay the first member: the callback gets a pointer to it and casts that back to the
    // whole struct.
    data_output output;
    int records;
};

TEST(DataOutput, DispatchAndNullOutputs)
{
    // Zeroing leaves every callback null except the one set next, which is what makes the fallback
    // and the calls below meaningful.
    counting_output out = {};
    out.output.print_data = [](data_output *o, data_record *, const char *) {
        reinterpret_cast<counting_output *>(o)->records++;
    };
    data_record *data = data_make("a", "", VT_INT, 1, nullptr);
    data_output_print(&out.output, data);
    EXPECT_EQ(out.records, 1);

    // none of these may touch anything
    data_output_print(nullptr, data);
    data_output_start(nullptr, nullptr, 0);
    // The output exists but has no start callback, so the dispatcher has to check the callback as
    // well as the pointer.
    data_output_start(&out.output, nullptr, 0);
    data_output_free(nullptr);
    data_free(data);
}

TEST(DataPrintJsons, Doubles)
{
    // Expected values show the rules: from 0.0001 to 10000000 plain notation with at least one
    // decimal, outside that the exponent form, as in 0.00005 giving 5e-05. At most six significant
    // digits remain, so 1.123456 ends as 1.12346. Zero is written without a decimal.
    struct {
        double value;
        const char *expected;
    } cases[] = {
            {21.5, "21.5"},
            {100, "100.0"},
            {0.25, "0.25"},
            {0.00005, "5e-05"},
            {-3.25, "-3.25"},
            {12345678, "1.23457e+07"},
            {10000000, "10000000.0"}, // the upper bound itself is printed plainly
            {0.0001, "0.0001"},
            {0, "0"},
            {1.123456, "1.12346"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // The "%.1f" format must have no effect on JSON: 0.25 keeps both decimals.
        data_record *data = data_make("v", "", VT_FORMAT, "%.1f", VT_DOUBLE, c.value, nullptr);
        EXPECT_EQ(jsons(data), std::string(R"({"v":)") + c.expected + "}");
        data_free(data);
    }
}

TEST(DataPrintJsons, Strings)
{
    // Each value is either embedded unchanged, when it is one complete JSON object, or quoted and
    // escaped. {"a":01} looks like an object, but JSON forbids the leading zero, so it comes out
    // as a string with its quotes escaped.
    struct {
        const char *value;
        const char *expected;
    } cases[] = {
            {"a\tb\nc\rd\"e\\f", R"("a\tb\nc\rd\"e\\f")"},
            {"{\"x\":1}", R"({"x":1})"},             // an embedded object stays as it is
            {"{ \"x\" : 1}", R"({ "x" : 1})"},
            {"{}", "{}"},
            {"{0}", R"("{0}")"},                     // the bit code of an empty row is no object
            {"{12}abc/{0}", R"("{12}abc/{0}")"},
            {"{not closed", R"("{not closed")"},
            {"not opened}", R"("not opened}")"},
            // control characters are escaped, other bytes pass through
            {"\x01\x1b[2J\x7f\xc3\xa9", "\"\\u0001\\u001b[2J\x7f\xc3\xa9\""},
            {"", R"("")"},
            // only what a JSON parser takes as exactly one object is embedded
            {R"({"a":[1,-2.5e+3,"x\"y\u00e9",{"b":null}],"c":true,"d":{}})",
                    R"({"a":[1,-2.5e+3,"x\"y\u00e9",{"b":null}],"c":true,"d":{}})"},
            {R"({"})", R"("{\"}")"},
            {R"({"a":1,})", R"("{\"a\":1,}")"},
            {R"({,"a":1})", R"("{,\"a\":1}")"},
            {R"({"a" "b"})", R"("{\"a\" \"b\"}")"},
            {R"({"a":1 "b":2})", R"("{\"a\":1 \"b\":2}")"},
            {R"({"a"})", R"("{\"a\"}")"},
            {R"({"a"::1})", R"("{\"a\"::1}")"},
            {R"({"a":tru})", R"("{\"a\":tru}")"},
            {R"({"a":01})", R"("{\"a\":01}")"},
            {R"({"a":1.})", R"("{\"a\":1.}")"},
            {R"({"a":[1,]})", R"("{\"a\":[1,]}")"},
            {R"({"a":["b":1]})", R"("{\"a\":[\"b\":1]}")"},
            {R"({"a":1}{"b":2})", R"("{\"a\":1}{\"b\":2}")"},
            {R"({"a":"\q"})", R"("{\"a\":\"\\q\"}")"},
            {"{\"a\":\n1}", R"("{\"a\":\n1}")"},          // a line break would split the line
            {"{\"a\":\"\x01\"}", R"("{\"a\":\"\u0001\"}")"}, // nor may a string hold one raw
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        data_record *data = data_make("k", "", VT_STRING, c.value, nullptr);
        // The expected text stands without added quotes, because the table itself states whether
        // the value is quoted.
        EXPECT_EQ(jsons(data), std::string(R"({"k":)") + c.expected + "}");
        data_free(data);
    }
}

TEST(DataPrintJsons, ShortBuffers)
{
    data_record *str = data_make("a", "", VT_STRING, "hello", nullptr);
    // 9 bytes are left for the value, which needs 8 with its quotes: it fits
    EXPECT_EQ(jsons(str, 14), R"({"a":"hello"})");
    // 5 bytes left: the value is left out, the closing brace still fits
    EXPECT_EQ(jsons(str, 10), R"({"a":})");
    data_free(str);

    // Escapes take more room than the length check counts: the copy stops
    // early and the closing quote is still written.
    data_record *quotes = data_make("k", "", VT_STRING, "\"\"\"\"", nullptr);
    // The opening {"k": takes 5 of the 12 bytes. Two of the four escaped quotes and the enclosing
    // pair take 6 more and the terminator the last, so there is no room for the closing brace.
    EXPECT_EQ(jsons(quotes, 12), R"({"k":"\"\"")");
    data_free(quotes);

    // A printf append is cut at the end and uses up the buffer.
    data_record *num = data_make("n", "", VT_INT, 123456, nullptr);
    // The full text {"n":123456} needs 13 bytes with its terminator; eight hold only {"n":12.
    char buf[8];
    // The result is the buffer's size, one more than the 7 characters stored. The jsons helper
    // expects the two to agree, so this case calls the renderer directly.
    EXPECT_EQ(data_print_jsons(num, buf, sizeof(buf)), 8u);
    EXPECT_STREQ(buf, R"({"n":12)");
    data_free(num);

    // Starts as 'x' so that the terminator seen afterwards must have been written by the call; one
    // byte has room for nothing else.
    char one[1] = {'x'};
    EXPECT_EQ(data_print_jsons(nullptr, one, 1), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST(DataPrintJsons, NullRecordIsEmptyObject)
{
    // With enough room a null record still gives valid JSON, so a consumer of lines never meets an
    // empty one.
    EXPECT_EQ(jsons(nullptr), "{}");
}

} // namespace
