/*
 * Tests the XML property-list reader: readXml turns document bytes into a Value tree,
 * readPropertyList reads either the binary or the XML form, and PropertyListDecoder reads XML
 * bytes too. Helpers wrap a body in a full plist document and build nested arrays for the depth
 * limit. Tables cover entities, CDATA, dates, data, integer and real limits, line-end handling and
 * the prolog. Malformed input must throw ParseError, and one case also checks the error's offset
 * and message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/PropertyListDecoder.hpp"
#include "plist/PropertyListReader.hpp"
#include "plist/XmlReader.hpp"

using namespace vx::plist;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A document as plistlib writes one, around `body`.
std::string document(const std::string& body) {
    // A fixed XML declaration and doctype, then the plist element around the body, so test bodies
    // hold only the value.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

Value readXmlText(const std::string& text) { return readXml(bytesOf(text)); }

// Opens depth arrays and then closes them all: 2 gives "<array><array></array></array>".
std::string nestedArrays(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<array>";
    for (std::size_t i = 0; i < depth; ++i) text += "</array>";
    return text;
}

} // namespace

TEST(PlistXml, EdgeCasesReadAsTheBinaryFormReadsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // deepest starts as one empty array and is wrapped 511 more times, giving the 512 levels that
    // nestedArrays(512) writes.
    Value deepest = Array{};
    for (int i = 1; i < 512; ++i) deepest = Array{deepest};
    struct Case {
        const char* name;
        std::string body;
        Value expected;
    };
    // Dates are seconds from the reference date, so 2001-01-02Z reads as 86400, one day. Decimal
    // and hex character references both become UTF-8, comments are dropped, an integer may be hex
    // with spaces around it, and a repeated key keeps its last value.
    const std::vector<Case> cases = {
        {"entities and character references",
         "<string>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#233;&#xE9;&#x1F600;</string>",
         "a & b <c> \"d\" 'e' \xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
        {"CDATA beside text, a comment dropped", "<string>x<![CDATA[<not a tag> & ]]>y<!-- no -->z</string>",
         "x<not a tag> & yz"},
        {"white space kept in a string", "<string>  two\n lines </string>", "  two\n lines "},
        {"empty string", "<string/>", ""},
        {"UTF-8 text", "<string>w\xC3\xB6rld \xF0\x9F\x98\x80</string>", "w\xC3\xB6rld \xF0\x9F\x98\x80"},
        {"date before 1970", "<date>1901-12-14T00:00:00Z</date>", Date{-3125779200.0}},
        {"date at 1970", "<date>1970-01-01T00:00:00Z</date>", Date{-978307200.0}},
        {"date after 2038", "<date>2100-02-28T23:59:59Z</date>", Date{3129235199.0}},
        {"date, day only", "<date>2001-01-02Z</date>", Date{86400.0}},
        {"data with line breaks", "<data>\n\tAAEC\n\tAwQF\n\tBg==\n\t</data>", Data{0, 1, 2, 3, 4, 5, 6}},
        {"empty data", "<data></data>", Data{}},
        {"2^63", "<integer>9223372036854775808</integer>", std::uint64_t{1} << 63},
        {"-2^63", "<integer>-9223372036854775808</integer>", std::numeric_limits<std::int64_t>::min()},
        {"2^64-1", "<integer>18446744073709551615</integer>", std::numeric_limits<std::uint64_t>::max()},
        {"hex integer", "<integer> 0x1F </integer>", 31},
        {"negative integer", "<integer>-1</integer>", -1},
        {"nan", "<real>nan</real>", nan},
        {"inf", "<real>inf</real>", inf},
        {"+infinity", "<real>+infinity</real>", inf},
        {"-inf", "<real>-inf</real>", -inf},
        {"real with exponent", "<real>1e+100</real>", 1e100},
        {"-0.0", "<real>-0.0</real>", -0.0},
        {"true and false", "<array><true/><false></false></array>", Array{true, false}},
        {"nested containers in order",
         "<dict><key>z</key><dict><key>y</key><array/></dict><key>a</key><dict/></dict>",
         Dictionary{{"z", Dictionary{{"y", Array{}}}}, {"a", Dictionary{}}}},
        {"a repeated key: the last value wins", "<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>",
         Dictionary{{"k", 2}}},
        {"empty key", "<dict><key/><string>v</string></dict>", Dictionary{{"", "v"}}},
        {"512 levels", nestedArrays(512), deepest},
    };
    // Every body is wrapped in the full document, so the header is read on each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value read = readXmlText(document(c.body));
        EXPECT_EQ(read, c.expected);
    }
}

// What plistlib reads from the same text (checked against python3's plistlib): a real past the range of a
// double takes its direction from its value, however it is written, and the line ends of the text read as
// XML reads them, while a character reference keeps its character.
TEST(PlistXml, OutOfRangeRealsAndLineEndsReadAsPlistlibReadsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    // 400 zeros place the digit far from the decimal point: "0." + zeros + "1" is 1e-401, and "1"
    // + zeros + "e-5" is 1e395.
    const std::string zeros(400, '0');
    struct Case {
        const char* name;
        std::string body;
        Value expected;
    };
    // Whether a real over- or underflows depends on the value the digits and exponent give
    // together, not on the exponent as written. 0.0001e312 is 1e308 and stays finite, while 1e395
    // written with e-5 is infinity. CR LF, lone CR and LF CR read as LF, but &#13; keeps its CR.
    const std::vector<Case> cases = {
        {"1e-401 without an exponent", "<real>0." + zeros + "1</real>", 0.0},
        {"-1e-401 without an exponent", "<real>-0." + zeros + "1</real>", -0.0},
        {"1e395 written with a negative exponent", "<real>1" + zeros + "e-5</real>", inf},
        {"-1e400 without an exponent", "<real>-1" + zeros + "</real>", -inf},
        {"a small mantissa with a huge exponent", "<real>0.001e-400</real>", 0.0},
        {"leading zeros before a tiny value", "<real>00000.0000001e-318</real>", 0.0},
        {"in range only through the mantissa", "<real>0.0001e312</real>", 1e308},
        {"an exponent past 64 bits, up", "<real>1e99999999999999999999</real>", inf},
        {"an exponent past 64 bits, down", "<real>1e-99999999999999999999</real>", 0.0},
        {"zero with a huge exponent", "<real>0.0e999999</real>", 0.0},
        {"just past the largest double", "<real>1.7976931348623159e308</real>", inf},
        {"just below half the smallest double", "<real>2.4e-324</real>", 0.0},
        {"CR LF, CR and LF CR", "<string>a\r\nb\rc\n\r</string>", "a\nb\nc\n\n"},
        {"line ends in CDATA", "<string><![CDATA[x\r\ny\r]]></string>", "x\ny\n"},
        {"a CR before an entity", "<string>a\r&amp;</string>", "a\n&"},
        {"a character reference keeps its CR", "<string>&#13;\n</string>", "\r\n"},
        {"line ends in a key", "<dict><key>k\r\n</key><true/></dict>", Dictionary{{"k\n", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readXmlText(document(c.body)), c.expected); // reals bit for bit: -0.0 is not 0.0
    }
}

// Reads a bare value with no plist element, and a plist behind a byte-order mark, a single-quoted
// declaration and comments on either side.
TEST(PlistXml, TheProlog) {
    // A bare value, a byte-order mark, comments and processing instructions, a doctype with an internal subset
    // (whose entity is never expanded).
    EXPECT_EQ(readXmlText("<dict/>"), Value(Dictionary{}));
    EXPECT_EQ(readXmlText("\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><plist><integer>1</integer></plist><!-- end -->\n"),
              Value(1));
    // The "]>" inside the quoted entity value must not end the doctype.
    EXPECT_EQ(readXmlText("<!DOCTYPE plist [ <!ENTITY x \"boom]>\"> ]><plist><string>a</string></plist>"), Value("a"));
    // The declared entity is never expanded, so &x; counts as an unknown entity.
    EXPECT_THROW(readXmlText("<!DOCTYPE plist [ <!ENTITY x \"boom\"> ]><plist><string>&x;</string></plist>"),
                 ParseError);
}

TEST(PlistXml, RefusesMalformedDocuments) {
    // One level past the 512 that the previous test accepts.
    const std::string deep = nestedArrays(513);
    std::string manyValues = "<array>";
    // A million values inside the array, plus the array itself, goes one past the value limit.
    for (int i = 0; i < 1'000'000; ++i) manyValues += "<true/>";
    manyValues += "</array>";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no value in plist", "<plist></plist>"},
        {"empty plist", "<plist/>"},
        {"two values", "<plist><true/><true/></plist>"},
        {"content after the end", "<plist><true/></plist><true/>"},
        {"unknown element", "<plist><uid>1</uid></plist>"},
        {"unterminated string", "<plist><string>abc"},
        {"mismatched end tag", "<plist><array></dict></plist>"},
        {"element inside a string", "<plist><string>a<b/></string></plist>"},
        {"text between values", "<plist><array>x<true/></array></plist>"},
        {"key without value", "<plist><dict><key>k</key></dict></plist>"},
        {"value without key", "<plist><dict><true/></dict></plist>"},
        {"unknown entity", "<plist><string>&nbsp;</string></plist>"},
        {"entity without semicolon", "<plist><string>&amp</string></plist>"},
        {"character reference to NUL", "<plist><string>&#0;</string></plist>"},
        {"character reference to a surrogate", "<plist><string>&#xD800;</string></plist>"},
        {"character reference past U+10FFFF", "<plist><string>&#x110000;</string></plist>"},
        {"invalid UTF-8", "<plist><string>a\xFF</string></plist>"},
        {"UTF-8 cut short", "<plist><string>a\xC3</string></plist>"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><true/></plist>"},
        {"2^64", "<plist><integer>18446744073709551616</integer></plist>"},
        {"-2^63-1", "<plist><integer>-9223372036854775809</integer></plist>"},
        {"integer with text", "<plist><integer>12a</integer></plist>"},
        {"empty integer", "<plist><integer/></plist>"},
        {"double sign", "<plist><integer>--1</integer></plist>"},
        {"real with text", "<plist><real>1.5x</real></plist>"},
        {"month 13", "<plist><date>2001-13-01T00:00:00Z</date></plist>"},
        {"February 30", "<plist><date>2001-02-30T00:00:00Z</date></plist>"},
        {"date without Z", "<plist><date>2001-01-01T00:00:00</date></plist>"},
        {"base64 outside the alphabet", "<plist><data>AA*=</data></plist>"},
        {"base64 cut short", "<plist><data>AAE</data></plist>"},
        {"base64 after padding", "<plist><data>AA==AAAA</data></plist>"},
        {"unterminated comment", "<plist><!-- <true/></plist>"},
        {"unterminated CDATA", "<plist><string><![CDATA[abc</string></plist>"},
        {"513 levels", "<plist>" + deep + "</plist>"},
        {"more than 1000000 values", manyValues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readXmlText(c.text), ParseError);
    }
    // The offset points at the unknown element: "<plist>" is 7 bytes and the newline 1 more, so
    // "<strin>" starts at byte 8.
    try {
        readXmlText("<plist>\n<strin>x</strin></plist>");
        FAIL();
    } catch (const ParseError& error) {
        EXPECT_EQ(error.offset(), 8u);
        EXPECT_NE(std::string(error.what()).find("XML property list: unknown element <strin>"), std::string::npos)
            << error.what();
    }
}

// The same value is read from a binary write and from the XML text, and both must give an equal
// Value.
TEST(PlistXml, EitherFormIsReadAndCodedDataInsideAValueToo) {
    const Value value = Dictionary{{"n", 1}, {"s", "x"}};
    EXPECT_EQ(readPropertyList(writeBinary(value)), value);
    EXPECT_EQ(readPropertyList(bytesOf(document("<dict><key>n</key><integer>1</integer><key>s</key><string>x</string></dict>"))),
              value);
    // Bytes that start like the binary form but go on as junk are refused with ParseError.
    EXPECT_THROW(readPropertyList(bytesOf("bplist00 and then junk")), ParseError);

    // What a coded value holds as data may be XML too.
    const std::vector<std::string> decoded = PropertyListDecoder().decode<std::vector<std::string>>(
        bytesOf(document("<array><string>a</string><string>b</string></array>")));
    // PropertyListDecoder reads XML bytes as well and decodes the array into strings in order.
    EXPECT_EQ(decoded, (std::vector<std::string>{"a", "b"}));
}
