/*
 * Tests the hand-written message types of the pasteboard-to-app protocol against the generated
 * protobuf classes from PasteboardToApp.pb.h. Encodings are checked byte for byte against fixed
 * tables, and parsing must give back the values, keep unknown fields and merge repeated
 * occurrences. Malformed input throws ProtoParseError and unencodable content throws
 * ProtoSerializationError, both without writing to stderr. Equality and hashing must agree,
 * including for texts with different bytes, signed zeros and NaN, and message names and name maps
 * must match what the generated code reports.
 */
#include "PasteboardInteraction/PasteboardToAppRequest.hpp"
#include "PasteboardInteraction/PasteboardToAppResponse.hpp"
#include "PasteboardInteraction/PasteboardToAppTextItem.hpp"
#include "PasteboardInteraction/ProtoMessageError.hpp"

#include "PasteboardToApp.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace vx;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fills the four known fields of a text item and leaves unknownFields empty.
PasteboardToAppTextItem textItem(std::int64_t changeCount, std::string text, std::int32_t pid, double time) {
    PasteboardToAppTextItem item;
    item.changeCount = changeCount;
    item.text = std::move(text);
    item.applicationPid = pid;
    item.time = time;
    return item;
}

// Sets both oneof levels, so the request holds the text-item case even when the item is all
// defaults.
PasteboardToAppRequest requestWith(PasteboardToAppTextItem item) {
    PasteboardToAppRequest::PasteboardItemRecognized recognized;
    recognized.setTextItem(std::move(item));
    PasteboardToAppRequest request;
    request.setPasteboardItemRecognized(std::move(recognized));
    return request;
}

// Joins byte parts in order, so wire input can be built from named pieces.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace

TEST(PasteboardToAppMessages, EncodingsMatchTheByteTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes expected;
    };
    // Each default-constructed message must encode to no bytes, while a request holding a default
    // item does not, so a set oneof case stays visible on the wire. A NaN time is written, whereas
    // -0.0 encodes like the default.
    const Case cases[] = {
        {"the helper's request", requestWith(textItem(42, "hi", 501, 1.5)).serializedData(),
         {0x0A, 0x14, 0x0A, 0x12, 0x08, 0x2A, 0x12, 0x02, 0x68, 0x69, 0x18, 0xF5,
          0x03, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
        {"request with an all-default item", requestWith(PasteboardToAppTextItem()).serializedData(),
         {0x0A, 0x02, 0x0A, 0x00}},
        {"default request", PasteboardToAppRequest().serializedData(), {}},
        {"default empty", PasteboardToAppRequest::Empty().serializedData(), {}},
        {"default recognised", PasteboardToAppRequest::PasteboardItemRecognized().serializedData(), {}},
        {"default text item", PasteboardToAppTextItem().serializedData(), {}},
        {"default response", PasteboardToAppResponse().serializedData(), {}},
        {"NaN time", textItem(0, "", 0, nan).serializedData(),
         {0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F}},
        {"-0.0 time", textItem(0, "", 0, -0.0).serializedData(), {}},
        {"pid -1", textItem(0, "", -1, 0).serializedData(),
         {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"negative change count", textItem(-2, "", 0, 0).serializedData(),
         {0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded, c.expected) << c.what;
    }
}

TEST(PasteboardToAppMessages, ParsingGivesBackTheValues) {
    const Bytes example = {0x0A, 0x14, 0x0A, 0x12, 0x08, 0x2A, 0x12, 0x02, 0x68, 0x69, 0x18,
                           0xF5, 0x03, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    // These bytes are the first encoding case, so parsing must rebuild the same helper values.
    const auto request = PasteboardToAppRequest::parsedFrom(example);
    ASSERT_TRUE(request.request.has_value());
    const auto item = request.pasteboardItemRecognized().textItem();
    EXPECT_EQ(item.changeCount, 42);
    EXPECT_EQ(item.text, "hi");
    EXPECT_EQ(item.applicationPid, 501);
    EXPECT_EQ(item.time, 1.5);
    EXPECT_EQ(request, requestWith(textItem(42, "hi", 501, 1.5)));

    EXPECT_EQ(PasteboardToAppTextItem::parsedFrom(textItem(0, "", -1, 0).serializedData()).applicationPid, -1);
    // -0.0 was not written, so the parsed time is a positive zero; NaN, which was written, comes
    // back as NaN.
    const auto zero = PasteboardToAppTextItem::parsedFrom(textItem(0, "", 0, -0.0).serializedData());
    EXPECT_EQ(zero.time, 0.0);
    EXPECT_FALSE(std::signbit(zero.time));
    EXPECT_TRUE(std::isnan(
        PasteboardToAppTextItem::parsedFrom(textItem(0, "", 0, std::nan("")).serializedData()).time));

    // Empty input leaves the oneof unset and equals a default request.
    const auto empty = PasteboardToAppRequest::parsedFrom(Bytes{});
    EXPECT_FALSE(empty.request.has_value());
    EXPECT_EQ(empty, PasteboardToAppRequest());

    // The default-item encoding parses back with the case set, keeping it apart from the empty
    // request.
    const auto defaults = PasteboardToAppRequest::parsedFrom(Bytes{0x0A, 0x02, 0x0A, 0x00});
    ASSERT_TRUE(defaults.request.has_value());
    ASSERT_TRUE(defaults.pasteboardItemRecognized().pasteboardItem.has_value());
    EXPECT_EQ(defaults.pasteboardItemRecognized().textItem(), PasteboardToAppTextItem());
}

TEST(PasteboardToAppMessages, UnknownFieldsSurviveAfterTheKnownOnes) {
    const Bytes field5 = {0x2A, 0x03, 'a', 'b', 'c'};
    const Bytes known = {0x08, 0x2A, 0x12, 0x02, 0x68, 0x69, 0x18, 0xF5, 0x03,
                         0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    // The unknown field comes first in the input but is written after the known ones, so
    // re-encoding reorders rather than reproduces the input.
    const auto item = PasteboardToAppTextItem::parsedFrom(concat({field5, known}));
    EXPECT_EQ(item.changeCount, 42);
    EXPECT_EQ(item.unknownFields, std::string(field5.begin(), field5.end()));
    EXPECT_EQ(item.serializedData(), concat({known, field5}));

    // Also when nested inside a request, and for the request's own unknown fields.
    const Bytes itemBytes = concat({field5, known});
    // Each length prefix is one byte cast from the part's size, which is a valid prefix only while
    // the part stays below 128 bytes; the parts here are a few dozen bytes at most.
    const Bytes recognized = concat({{0x0A, static_cast<std::uint8_t>(itemBytes.size())}, itemBytes});
    const Bytes requestField9 = {0x48, 0x07};
    const Bytes input = concat({requestField9, {0x0A, static_cast<std::uint8_t>(recognized.size())}, recognized});
    // The request's own unknown field also precedes its known field in the input and is written
    // after it, while the nested item is reordered as before.
    const auto request = PasteboardToAppRequest::parsedFrom(input);
    EXPECT_EQ(request.unknownFields, std::string(requestField9.begin(), requestField9.end()));
    const Bytes reItem = concat({known, field5});
    const Bytes reRecognized = concat({{0x0A, static_cast<std::uint8_t>(reItem.size())}, reItem});
    EXPECT_EQ(request.serializedData(),
              concat({{0x0A, static_cast<std::uint8_t>(reRecognized.size())}, reRecognized, requestField9}));
}

// A request given up serialises to the same bytes, its text moved rather than copied; a text that
// is not UTF-8 still fails.
TEST(PasteboardToAppMessages, RequestGivenUpSerialisesToTheSameBytes) {
    const Bytes field5 = {0x2A, 0x03, 'a', 'b', 'c'};
    auto item = textItem(42, std::string(1000, 'x'), 501, 1.5);
    item.unknownFields = std::string(field5.begin(), field5.end());
    // Each request is taken by value so it can be moved from; the three cover a long text with
    // item unknown fields, a default item and an unset oneof, each with request unknown fields
    // added.
    for (auto request : {requestWith(item), requestWith(PasteboardToAppTextItem()), PasteboardToAppRequest()}) {
        request.unknownFields = "\x48\x07";
        const Bytes expected = request.serializedData();
        // Serialising from an rvalue must give the bytes the lvalue call gave for the same
        // content.
        EXPECT_EQ(std::move(request).serializedData(), expected);
    }
    auto invalid = requestWith(textItem(1, "\xFF", 1, 1));
    // The rvalue path still checks UTF-8 and throws instead of writing the text.
    EXPECT_THROW(static_cast<void>(std::move(invalid).serializedData()), ProtoSerializationError);
}

TEST(PasteboardToAppMessages, RepeatedFieldOneMerges) {
    const Bytes first = {0x0A, 0x06, 0x0A, 0x04, 0x08, 0x01, 0x18, 0x05};
    const Bytes second = {0x0A, 0x09, 0x0A, 0x07, 0x08, 0x02, 0x12, 0x03, 'a', 'b', 'c'};
    // Parsing merges the two occurrences of field one into a single text item instead of keeping
    // only the last.
    const auto request = PasteboardToAppRequest::parsedFrom(concat({first, second}));
    EXPECT_EQ(request, requestWith(textItem(2, "abc", 5, 0)));

    auto merged = requestWith(textItem(1, "old", 9, 3.0));
    // mergeFrom applies the bytes on top of the existing values: change count and text are
    // replaced, while pid 9 and time 3.0, which the bytes leave alone, remain.
    merged.mergeFrom(second);
    EXPECT_EQ(merged, requestWith(textItem(2, "abc", 9, 3.0)));
}

TEST(PasteboardToAppMessages, ResponseKeepsAnyInputAsUnknownFields) {
    // Groups are kept too. (Over-long varints are not: the runtime writes what it read canonically.)
    const Bytes inputs[] = {
        {},
        {0x0A, 0x14, 0x0A, 0x12, 0x08, 0x2A, 0x12, 0x02, 0x68, 0x69, 0x18,
         0xF5, 0x03, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},
        {0x08, 0x96, 0x01, 0x15, 1, 2, 3, 4, 0x2A, 0x01, 0xFF},
        {0x30, 0x01, 0x2B, 0x08, 0x01, 0x2B, 0x2C, 0x2C, 0x35, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& input : inputs) {
        // The response has no known fields, so every input, a full request encoding included,
        // lands in unknownFields verbatim and serialises back unchanged.
        const auto response = PasteboardToAppResponse::parsedFrom(input);
        EXPECT_EQ(response.unknownFields, std::string(input.begin(), input.end()));
        EXPECT_EQ(response.serializedData(), input);
    }
}

TEST(PasteboardToAppMessages, InvalidInputIsRejectedQuietly) {
    // Builds depth group starts followed by as many ends, giving 2 × depth bytes of nesting inside
    // an unknown field.
    auto nested = [](std::size_t depth) {
        Bytes b(depth, 0x2B); // start group, field 5
        b.insert(b.end(), depth, 0x2C);
        return b;
    };
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"truncated", {0x0A, 0x14, 0x0A}},
        {"invalid UTF-8 text", {0x0A, 0x06, 0x0A, 0x04, 0x12, 0x02, 0xC3, 0x28}},
        {"UTF-16 surrogate in UTF-8", {0x0A, 0x07, 0x0A, 0x05, 0x12, 0x03, 0xED, 0xA0, 0x80}},
        {"bad wire type", {0x0F}},
        {"field number zero", {0x00, 0x00}},
        {"nested 101 deep", nested(101)},
        {"nested 500 deep", nested(500)},
    };
    for (const auto& c : cases) {
        // Capturing stderr checks that a rejected input throws without the runtime writing a log
        // message.
        testing::internal::CaptureStderr();
        EXPECT_THROW(PasteboardToAppRequest::parsedFrom(c.input), ProtoParseError) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    }
    // A depth of 100 still parses, while 101 throws, so nesting is limited to 100 levels; all 200
    // bytes are kept as unknown fields.
    const auto deepest = PasteboardToAppRequest::parsedFrom(nested(100));
    EXPECT_EQ(deepest.unknownFields.size(), 200u);
}

TEST(PasteboardToAppMessages, InvalidUTF8TextIsNotSerialised) {
    const char* texts[] = {"\xC3\x28", "ok\xFF", "\xED\xA0\x80", "\xC0\xAF"};
    for (const char* text : texts) {
        testing::internal::CaptureStderr();
        // Both the item alone and the same item nested in a request must refuse to encode these
        // texts.
        EXPECT_THROW(textItem(1, text, 1, 1).serializedData(), ProtoSerializationError);
        EXPECT_THROW(requestWith(textItem(1, text, 1, 1)).serializedData(), ProtoSerializationError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // The explicit length of 15 keeps the embedded NUL and the bytes after it, so valid text
    // containing a NUL still encodes.
    EXPECT_NO_THROW(textItem(1, std::string("nul\0inside \xF0\x9F\x98\x80", 15), 1, 1).serializedData());
}

TEST(PasteboardToAppMessages, UnknownFieldsThatAreNoFieldStreamAreNotSerialised) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated varint", "\x28"},
        {"truncated length", "\x2A\x05" "ab"},
        {"bad wire type", "\x2F"},
        {"field number zero", std::string("\x00\x01", 2)},
        {"end of a group never started", "\x2C"},
        {"group never ended", "\x2B\x08\x01"},
    };
    // The same malformed stream is refused wherever it sits: in an item, in an item nested in a
    // request, and in a response.
    for (const auto& c : cases) {
        auto item = textItem(1, "a", 2, 3);
        item.unknownFields = c.bytes;
        EXPECT_THROW(item.serializedData(), ProtoSerializationError) << c.what;
        EXPECT_THROW(requestWith(item).serializedData(), ProtoSerializationError) << c.what;
        PasteboardToAppResponse response;
        response.unknownFields = c.bytes;
        EXPECT_THROW(response.serializedData(), ProtoSerializationError) << c.what;
    }
    PasteboardToAppResponse response;
    // A well-formed unknown-field stream is accepted and written back byte for byte.
    response.unknownFields = "\x2B\x08\x01\x2C\x2A\x01x";
    EXPECT_EQ(response.serializedData(), Bytes(response.unknownFields.begin(), response.unknownFields.end()));
}

TEST(PasteboardToAppMessages, EqualityAndHashing) {
    const auto base = textItem(1, "caf\xC3\xA9", 2, 3.0);
    auto decomposed = base;
    decomposed.text = "cafe\xCC\x81";
    // base and decomposed hold different bytes yet compare and hash equal, alone and inside
    // requests, so text equality is not bytewise.
    EXPECT_EQ(base, decomposed);
    EXPECT_EQ(std::hash<PasteboardToAppTextItem>{}(base), std::hash<PasteboardToAppTextItem>{}(decomposed));
    EXPECT_EQ(requestWith(base), requestWith(decomposed));
    EXPECT_EQ(std::hash<PasteboardToAppRequest>{}(requestWith(base)),
              std::hash<PasteboardToAppRequest>{}(requestWith(decomposed)));

    // 0.0 and -0.0 compare equal and so must hash alike; a NaN time makes an item and its request
    // unequal to themselves.
    EXPECT_EQ(textItem(0, "", 0, 0.0), textItem(0, "", 0, -0.0));
    EXPECT_EQ(std::hash<PasteboardToAppTextItem>{}(textItem(0, "", 0, 0.0)),
              std::hash<PasteboardToAppTextItem>{}(textItem(0, "", 0, -0.0)));
    const auto withNaN = textItem(0, "", 0, std::nan(""));
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_FALSE(requestWith(withNaN) == requestWith(withNaN));

    struct Case {
        const char* what;
        PasteboardToAppTextItem other;
    };
    auto withUnknown = base;
    withUnknown.unknownFields = "\x28\x01";
    // Each row differs from base in one field, unknown fields included, and must compare unequal.
    const Case unequal[] = {
        {"change count", textItem(9, "caf\xC3\xA9", 2, 3.0)},
        {"text", textItem(1, "cafe", 2, 3.0)},
        {"pid", textItem(1, "caf\xC3\xA9", 9, 3.0)},
        {"time", textItem(1, "caf\xC3\xA9", 2, 3.5)},
        {"unknown fields", withUnknown},
    };
    for (const auto& c : unequal) {
        EXPECT_NE(base, c.other) << c.what;
    }

    PasteboardToAppRequest unset;
    PasteboardToAppRequest setToDefault;
    setToDefault.setPasteboardItemRecognized({});
    EXPECT_EQ(unset, PasteboardToAppRequest());
    // An unset oneof differs from one set to a default item, although reading
    // pasteboardItemRecognized from the unset request yields the same default value.
    EXPECT_NE(unset, setToDefault);
    EXPECT_EQ(setToDefault.pasteboardItemRecognized(), unset.pasteboardItemRecognized());

    // Three requests give two entries, because base and decomposed collapse while the unset
    // request stays apart.
    std::unordered_set<PasteboardToAppRequest> set = {requestWith(base), requestWith(decomposed), unset};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PasteboardToAppMessages, NamesAndNameTables) {
    // Each protoMessageName must equal the type name the generated class reports, with nested
    // messages named by their dotted path, as Request.Empty shows.
    EXPECT_EQ(PasteboardToAppRequest::protoMessageName, ::Request().GetTypeName());
    EXPECT_EQ(PasteboardToAppRequest::Empty::protoMessageName, ::Request_Empty().GetTypeName());
    EXPECT_EQ(PasteboardToAppRequest::PasteboardItemRecognized::protoMessageName,
              ::Request_PasteboardItemRecognized().GetTypeName());
    EXPECT_EQ(PasteboardToAppTextItem::protoMessageName, ::TextItem().GetTypeName());
    EXPECT_EQ(PasteboardToAppResponse::protoMessageName, ::Response().GetTypeName());
    EXPECT_EQ(PasteboardToAppRequest::Empty::protoMessageName, "Request.Empty");

    using Form = ProtoFieldName::JSONForm;
    // Each entry holds the field number, proto name, JSON name and a form: standard where the JSON
    // name is the camel-cased proto name, sameAsProtoName where the two are identical.
    EXPECT_EQ(PasteboardToAppRequest::nameMap(),
              (ProtoNameMap{{1, "pasteboard_item_recognized", "pasteboardItemRecognized", Form::standard}}));
    EXPECT_EQ(PasteboardToAppRequest::PasteboardItemRecognized::nameMap(),
              (ProtoNameMap{{1, "textItem", "textItem", Form::sameAsProtoName}}));
    EXPECT_EQ(PasteboardToAppTextItem::nameMap(), (ProtoNameMap{{1, "change_count", "changeCount", Form::standard},
                                                                {2, "text", "text", Form::sameAsProtoName},
                                                                {3, "application_pid", "applicationPid", Form::standard},
                                                                {4, "time", "time", Form::sameAsProtoName}}));
    // Messages without fields have empty name maps, and a default request counts as initialised.
    EXPECT_TRUE(PasteboardToAppRequest::Empty::nameMap().empty());
    EXPECT_TRUE(PasteboardToAppResponse::nameMap().empty());
    EXPECT_TRUE(PasteboardToAppRequest().isInitialized());
}

TEST(PasteboardToAppMessages, OneofAccessorsReadDefaultsAndSetTheCase) {
    PasteboardToAppRequest::PasteboardItemRecognized recognized;
    EXPECT_FALSE(recognized.pasteboardItem.has_value());
    // Reading textItem while the oneof is unset returns a default item.
    EXPECT_EQ(recognized.textItem(), PasteboardToAppTextItem());
    recognized.setTextItem(textItem(3, "x", 4, 5));
    ASSERT_TRUE(recognized.pasteboardItem.has_value());
    ASSERT_NE(recognized.pasteboardItem->asTextItem(), nullptr);
    EXPECT_EQ(recognized.pasteboardItem->asTextItem()->text, "x");

    // Copies are independent.
    auto copy = recognized;
    // asTextItem on a non-const message gives write access to the stored item.
    copy.pasteboardItem->asTextItem()->text = "changed";
    EXPECT_EQ(recognized.textItem().text, "x");
}
