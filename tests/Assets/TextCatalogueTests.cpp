/*
 * Tests the text catalogue: the members generated from the fixture string tables, the generator's
 * refusal of bad string and image catalogues, how formatText fills %@ and %n$@ placeholders, how
 * FormatArgument turns values into text, and how lookups choose a language and fall back.
 * WantedLanguages sets the process-wide preferred languages for a scope and restores English
 * afterwards, so tests that depend on a language hold one for their duration. Several tests run a
 * probe program or the generator as child processes. A few start many threads at once to check
 * that first lookups agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssetsTestSupport.hpp"
#include "Assets/LocalizedText.hpp"
#include "Assets/TextFormatter.hpp"
#include "Assets/resource_bundle_accessor.hpp"
#include "Fixture/Strings.hpp"
#include "bundle/Languages.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx {

// A custom argument type; the specialization below lets it be passed to generated format
// functions.
struct Money {
    int cents;
};

template <>
struct FormatArgumentText<Money> {
    // Writes whole units, then tenths and hundredths digit by digit so that a single-digit
    // remainder keeps its zero. For 1250 this gives 12, 5 and 0, so "12.50 €"; 5 gives 0, 0 and 5,
    // so "0.05 €".
    static std::string describe(const Money& money) {
        return std::to_string(money.cents / 100) + "." + std::to_string(money.cents % 100 / 10) +
               std::to_string(money.cents % 10) + " €";
    }
};

namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeText;
namespace S = fixture::Strings;

// Sets the wanted languages for a scope; English (the development language) afterwards.
class WantedLanguages {
public:
    // Changes a process-wide setting, so a scope must not overlap with other code that reads the
    // language.
    explicit WantedLanguages(std::vector<std::string> languages) { setPreferredLanguages(std::move(languages)); }
    // Runs on every scope exit, including after a failed assertion, so later tests start from
    // English.
    ~WantedLanguages() { setPreferredLanguages({"en"}); }
};

TEST(TextCatalogueGenerator, MemberNamesAndNamespaces) {
    WantedLanguages english({"en"});
    // A leading run of capitals becomes lower case in the member name.
    EXPECT_EQ(S::nsDocumentsFolderUsageDescription(), "Vorta needs this permission to save your translated documents.");
    // From the keys shift_CMD_c_c, shift_CMD_2 and cmd_c_c: each underscore is dropped and the
    // letter after it capitalised, while an all-capital part stays as written.
    EXPECT_EQ(S::shiftCMDCC(), "\u21E7+\u2318+C+C");
    EXPECT_EQ(S::shiftCMD2(), "\u21E7+\u2318+2");
    EXPECT_EQ(S::cmdCC(), "\u2318+C+C");
    // Members that would be C++ keywords get a trailing underscore.
    EXPECT_EQ(S::App::continue_(), "Continue");
    EXPECT_EQ(S::App::default_(), "2. ");
    EXPECT_EQ(S::App::internal(), "Internal");
    EXPECT_EQ(S::X::dragAndDrop(), "Drag and drop");
    EXPECT_EQ(S::X::Login::Login::button(), "Log in now");
    // A key that is also a prefix: the member and the namespace side by side.
    EXPECT_EQ(S::X::login(), "Log in");
    EXPECT_EQ(S::X::Login::title(), "Welcome");
}

TEST(TextCatalogueGenerator, TextsArriveByteForByte) {
    WantedLanguages english({"en"});
    EXPECT_EQ(S::App::lines(), "\nfirst\nsecond\n");
    // The en dashes stand before digits, which a hex escape would swallow.
    EXPECT_EQ(S::App::range(), "2\xE2\x80\x93" "9 and 10\xE2\x80\x93" "499, \"quoted\" \\ back");
}

TEST(TextCatalogueGenerator, CatalogueOrderInTheEnglishTable) {
    // Parsing through readJSONFile first proves the file is valid JSON. The ordered parse that
    // follows keeps the keys in file order, which the plain json type would sort.
    std::optional<nlohmann::json> parsed = readJSONFile(VX_FIXTURE_TABLE);
    ASSERT_TRUE(parsed.has_value());
    nlohmann::ordered_json table = nlohmann::ordered_json::parse(test::readText(VX_FIXTURE_TABLE));
    std::vector<std::string> keys;
    for (const auto& [key, text] : table.items()) {
        keys.push_back(key);
    }
    // In this list, keys without a dot come first in case-insensitive alphabetical order, then the
    // app group, then the x group, with two- and three-part keys after the one-level keys of their
    // group.
    const std::vector<std::string> expected = {
        "cmd_c_c", "next", "NSDocumentsFolderUsageDescription", "onboarding_pro_learn_more", "shift_CMD_2",
        "shift_CMD_c_c", "app.continue", "app.default", "app.internal", "app.lines", "app.range", "x.count",
        "x.drag_and_drop", "x.followed", "x.kept", "x.login", "x.misfit", "x.missing", "x.percent", "x.period",
        "x.threaded", "x.threads", "x.three", "x.footer.short", "x.login.title", "x.login.login.button"};
    EXPECT_EQ(keys, expected);
    // The newlines are stored as they are in the table.
    EXPECT_EQ(table["app.lines"], "\nfirst\nsecond\n");
}

struct BadCatalogue {
    const char* name;
    const char* file;
    const char* entries;
    const char* named;  // what the message must name
};

// Runs the generator's `command` once per case, on a folder holding only that case's file, all at once (each
// run is a Python start-up): every run must fail, with one line naming the file and the entry, and write nothing.
void expectGeneratorRefuses(const std::vector<std::string>& command, const std::string& output,
                            std::span<const BadCatalogue> cases) {
    // wroteOutput starts true, so a case whose run never finished counts as having written output.
    // status stays empty if wait was never reached.
    struct Outcome {
        std::string output;
        std::optional<int> status;
        bool wroteOutput = true;
    };
    TemporaryFolder folder;
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Each case gets its own numbered input and output folders, so the runs cannot see each
        // other's files.
        fs::path in = folder / std::to_string(index) / "in";
        fs::path out = folder / std::to_string(index) / "out";
        fs::create_directories(in);
        writeText(in / cases[index].file, cases[index].entries);
        std::vector<std::string> arguments = {VX_PYTHON, VX_CATALOGUE_GENERATOR, command[0], "--input", in.string(),
                                              "--output", out.string()};
        // Words after the subcommand, such as --header for strings, go after the input and output
        // options.
        arguments.insert(arguments.end(), command.begin() + 1, command.end());
        // outcomes is sized before any work is queued and never grows, so the reference each task
        // holds stays valid while the tasks run.
        work.push_back([arguments, file = out / output, &outcome = outcomes[index]] {
            test::ChildProcess generator(arguments, {}, test::ChildProcess::StandardError::withStandardOutput);
            // A loaded machine may take seconds to start an interpreter; the work as a whole is bounded below.
            while (std::optional<std::string> line = generator.readLine(std::chrono::seconds(110))) {
                outcome.output += *line + "\n";
            }
            outcome.status = generator.wait();
            outcome.wroteOutput = fs::exists(file);
        });
    }
    // The 120 seconds bound the whole batch; the 110-second wait per line only keeps one silent
    // child from blocking forever.
    test::runWithin(std::chrono::seconds(120), work);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const BadCatalogue& c = cases[index];
        const Outcome& outcome = outcomes[index];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(outcome.status.has_value());
        // The status is a raw wait status, so the POSIX macros check that the generator exited
        // normally with code 1 rather than being signalled.
        EXPECT_TRUE(WIFEXITED(*outcome.status) && WEXITSTATUS(*outcome.status) == 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.named), std::string::npos) << outcome.output;
        // The message must name the input file by its full path.
        EXPECT_NE(outcome.output.find((folder / std::to_string(index) / "in" / c.file).string()), std::string::npos)
            << outcome.output;
        // Exactly one newline means one message line and nothing else.
        EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
        // A refused catalogue must leave no header behind, not even a partial one.
        EXPECT_FALSE(outcome.wroteOutput);
    }
}

TEST(TextCatalogueGenerator, BadDataFailsNamingTheEntry) {
    // Each case breaks one rule on key names, placeholders, argument counts or entry fields. The
    // last column is what the message must contain: the other group's file name for a misplaced
    // key, and the entry index for an unknown field.
    const BadCatalogue cases[] = {
        {"capital in a leading component", "x.json", R"([{"key": "x.Bad.key", "arguments": 0, "english": "a"}])",
         "x.Bad.key"},
        {"empty component", "x.json", R"([{"key": "x..key", "arguments": 0, "english": "a"}])", "x..key"},
        {"a dash", "x.json", R"([{"key": "x.dash-key", "arguments": 0, "english": "a"}])", "x.dash-key"},
        {"a member beginning with a digit", "x.json", R"([{"key": "x.2go", "arguments": 0, "english": "a"}])",
         "x.2go"},
        {"only underscores", "Strings.json", R"([{"key": "__", "arguments": 0, "english": "a"}])", "\"__\""},
        {"in another group's file", "x.json", R"([{"key": "y.key", "arguments": 0, "english": "a"}])", "y.json"},
        {"duplicate key", "x.json",
         R"([{"key": "x.same", "arguments": 0, "english": "a"}, {"key": "x.same", "arguments": 0, "english": "b"}])",
         "x.same"},
        {"empty text", "x.json", R"([{"key": "x.empty", "arguments": 0, "english": ""}])", "x.empty"},
        {"printf placeholder", "x.json", R"([{"key": "x.d", "arguments": 1, "english": "%d items"}])", "x.d"},
        {"lone percent", "x.json", R"([{"key": "x.lone", "arguments": 0, "english": "100%"}])", "x.lone"},
        {"position ten", "x.json", R"([{"key": "x.ten", "arguments": 1, "english": "%10$@"}])", "x.ten"},
        {"plain and positional", "x.json", R"([{"key": "x.mixed", "arguments": 2, "english": "%@ and %2$@"}])",
         "x.mixed"},
        {"a gap in the positions", "x.json", R"([{"key": "x.gap", "arguments": 3, "english": "%1$@ and %3$@"}])",
         "x.gap"},
        {"count differs", "x.json", R"([{"key": "x.count", "arguments": 2, "english": "%@ only"}])", "x.count"},
        {"count differs, constant", "x.json", R"([{"key": "x.zero", "arguments": 1, "english": "none"}])", "x.zero"},
        {"same member name", "x.json",
         R"([{"key": "x.a_b", "arguments": 0, "english": "a"}, {"key": "x.aB", "arguments": 0, "english": "b"}])",
         "x.aB"},
        {"arguments not a number", "x.json", R"([{"key": "x.n", "arguments": "1", "english": "%@"}])", "x.n"},
        {"unknown field", "x.json", R"([{"key": "x.f", "arguments": 0, "english": "a", "note": "b"}])", "entry 0"},
    };
    // The strings subcommand takes the header path as an extra option, and its output lands at
    // that path under the output folder.
    expectGeneratorRefuses({"strings", "--header", "Assets/Strings"}, "Assets/Strings.hpp", cases);
}

TEST(ImageCatalogueGenerator, DrawingsOfShapesAndPathsOnly) {
    const char* const circle = R"(<circle cx="12" cy="12" r="9" fill="#000"/>)";
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";
    const std::string text = open + R"(<text x="1" y="12">Hi</text></svg>)";
    const std::string image = open + R"(<image href="file:///etc/x.png" width="4" height="4"/></svg>)";
    const std::string linked = open + R"(<path d="M0 0h4" xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://x/y"/></svg>)";
    const std::string script = open + circle + "<script>alert(1)</script></svg>";
    const std::string paint = open + R"x(<rect width="4" height="4" fill="url(other.svg#g)"/></svg>)x";
    const std::string noViewBox = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg">)") + circle + "</svg>";
    const std::string good = open + circle + "</svg>";
    // Builds an otherwise valid drawing carrying a data-dark-inks attribute, so these cases differ
    // from a good file only in that value.
    auto darkInks = [&](const char* inks) {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" data-dark-inks=")" + std::string(inks) +
               R"(">)" + circle + "</svg>";
    };
    const std::string unusedInk = darkInks("#123456=#FFFFFF");
    const std::string shortInk = darkInks("#000=#FFF");
    const std::string oneSided = darkInks("#000000");
    const BadCatalogue cases[] = {
        {"a dark ink for a colour not drawn", "Unused.svg", unusedInk.c_str(), "#123456 is not a colour"},
        {"a dark ink not written #RRGGBB", "Short.svg", shortInk.c_str(), "#000=#FFF"},
        {"a dark ink without its dark colour", "OneSided.svg", oneSided.c_str(), "#000000"},
        {"a text element", "Hello.svg", text.c_str(), "<text>"},
        {"an image element", "Picture.svg", image.c_str(), "<image>"},
        {"a reference outside the file", "Linked.svg", linked.c_str(), "http://x/y"},
        {"a script", "Script.svg", script.c_str(), "<script>"},
        {"paint from another file", "Paint.svg", paint.c_str(), "other.svg"},
        {"no viewBox", "Bare.svg", noViewBox.c_str(), "viewBox"},
        {"not XML", "Broken.svg", "<svg", "not well-formed"},
        {"a name that is not one", "bad-name.svg", good.c_str(), "bad-name.svg"},
    };
    expectGeneratorRefuses({"images"}, "Assets/Images.hpp", cases);
}

// expected stays empty when formatText must reject the text.
struct FormatCase {
    const char* name;
    const char* text;
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
};

TEST(TextFormatter, PlaceholdersAndMisfits) {
    // Together the cases show the rules. %@ takes arguments in order and %n$@ takes argument n,
    // for n from 1 to 9, while %% gives one percent sign. The two kinds cannot be mixed, and a
    // placeholder beyond the arguments or any other % sequence yields no result. Unused arguments
    // are allowed, and argument texts are inserted without being scanned again.
    const FormatCase cases[] = {
        {"plain in order", "Period: %@ \u2014 %@", {"A", "B"}, "Period: A \u2014 B"},
        {"positional out of order", "up to %2$@ days: %1$@", {"A", "B"}, "up to B days: A"},
        {"three", "%1$@, %2$@ and %3$@", {"a", "b", "c"}, "a, b and c"},
        {"percent", "100%% of %@", {"x"}, "100% of x"},
        {"only percent", "%%", {}, "%"},
        {"multi-byte", "\u00BB%@\u00AB", {"\u2318\u21E7"}, "\u00BB\u2318\u21E7\u00AB"},
        {"an argument holding placeholders stays as it is", "%@", {"%@ %%"}, "%@ %%"},
        {"fewer placeholders than arguments", "%2$@", {"a", "b"}, "b"},
        {"no placeholder", "plain", {"a"}, "plain"},
        {"empty", "", {}, ""},
        {"lone percent at the end", "100%", {}, std::nullopt},
        {"other sequence", "%d items", {"1"}, std::nullopt},
        {"object placeholder of another kind", "%1$s", {"1"}, std::nullopt},
        {"position zero", "%0$@", {"1"}, std::nullopt},
        {"position ten", "%10$@", std::vector<std::string>(10, "x"), std::nullopt},
        {"plain then positional", "%@ %1$@", {"a"}, std::nullopt},
        {"positional then plain", "%1$@ %@", {"a", "b"}, std::nullopt},
        {"beyond the arguments, positional", "%3$@", {"a", "b"}, std::nullopt},
        {"beyond the arguments, plain", "%@ %@", {"a"}, std::nullopt},
        {"no arguments at all", "%@", {}, std::nullopt},
        {"cut-off positional", "%1$", {"a"}, std::nullopt},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatText(c.text, c.arguments), c.expected) << c.name;
    }
}

TEST(TextFormatter, ArgumentsBecomeTexts) {
    // Covers both ends of the 64-bit integer ranges, a short, text in its three forms, and the
    // Money specialization. The short is 1234567 % 30000, which is 4567.
    const std::pair<FormatArgument, std::string> cases[] = {
        {FormatArgument(30), "30"},
        {FormatArgument(-7), "-7"},
        {FormatArgument(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {FormatArgument(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {FormatArgument(static_cast<short>(1234567 % 30000)), "4567"},
        {FormatArgument(1000000), "1000000"},
        {FormatArgument("text"), "text"},
        {FormatArgument(std::string("string")), "string"},
        {FormatArgument(std::string_view("view")), "view"},
        {FormatArgument(Money{1250}), "12.50 \u20AC"},
    };
    for (const auto& [argument, text] : cases) {
        EXPECT_EQ(argument.text(), text);
    }
}

TEST(TextCatalogue, FormatFunctionsThroughTheCatalogue) {
    WantedLanguages english({"en"});
    EXPECT_EQ(S::X::period("1 May", "31 May"), "Period: 1 May \u2014 31 May");
    EXPECT_EQ(S::X::Footer::short_("A", "B"), "Store them for up to B days with Vorta Pro: A");
    // One format function can take a text, an int and a Money, each turned into text through
    // FormatArgument.
    EXPECT_EQ(S::X::three("a", 2, Money{5}), "a, 2 and 0.05 \u20AC");
    EXPECT_EQ(S::X::count(30), "30MB.");
    EXPECT_EQ(S::X::count(-7), "-7MB.");
}

TEST(TextCatalogue, TranslationsAndFallbacks) {
    WantedLanguages german({"de"});
    EXPECT_EQ(S::X::period("1. Mai", "31. Mai"), "Zeitraum: 1. Mai \u2014 31. Mai");
    // The German translation reverses the positions, so the arguments come out as c, b, a.
    EXPECT_EQ(S::X::three("a", "b", "c"), "c, b und a");
    // A key the table lacks: its English text with the arguments.
    EXPECT_EQ(S::X::missing(7), "Only in English: 7");
    // A translation that names an argument the call does not have: the English text instead.
    EXPECT_EQ(S::X::misfit("x"), "Fits x");
    // Straight through the lookup: translations that do not fit give the formatted fallback.
    const std::vector<std::string> one = {"1"};
    // The German x.followed text fits one argument, so the translation is used.
    EXPECT_EQ(localizedText("Localizable", "x.followed", one, "Followed %1$@"), "Gefolgt 1");
    // The German x.period text takes two arguments, as the call above shows, so with one argument
    // it does not fit and the formatted fallback is used.
    EXPECT_EQ(localizedText("Localizable", "x.period", one, "only %@"), "only 1");
    // With no entry and a fallback that cannot be formatted either, the fallback comes back
    // unchanged.
    EXPECT_EQ(localizedText("Localizable", "x.nothing", one, "bad %d %@"), "bad %d %@");
    // A table name that leaves the folder is refused, so only the fallback is formatted.
    EXPECT_EQ(localizedText("../x", "x.followed", one, "Followed %1$@"), "Followed 1");
}

TEST(TextCatalogue, AConstantKeepsItsFirstTextAFormatFunctionFollows) {
    {
        WantedLanguages german({"de"});
        // The first call fixes this constant's text for the rest of the process.
        EXPECT_EQ(S::X::kept(), "Behaltener Text");
        EXPECT_EQ(S::X::followed("x"), "Gefolgt x");
    }
    WantedLanguages french({"fr"});
    // Still the German text after switching to French, and the same object on every call.
    EXPECT_EQ(S::X::kept(), "Behaltener Text");
    EXPECT_EQ(&S::X::kept(), &S::X::kept());
    // A format function looks its text up on every call, so it follows the language change.
    EXPECT_EQ(S::X::followed("x"), "Suivi x");
}

TEST(TextCatalogue, LocalizedInALanguage) {
    WantedLanguages german({"de"});
    // "%%" is formatted away through the catalogue, but comes back as it stands through localized.
    EXPECT_EQ(S::X::percent(), "100% sicher");
    // localized returns the table text as stored, so the double percent is not reduced.
    EXPECT_EQ(localized("x.percent", "fr"), "100%% s\u00FBr");
    EXPECT_EQ(localized("x.percent", "de"), "100%% sicher");
    EXPECT_EQ(localized("x.followed", "fr"), "Suivi %1$@");
    // No entry and no value: the key; with a value: the value.
    EXPECT_EQ(localized("x.nowhere", "fr"), "x.nowhere");
    EXPECT_EQ(localized("x.nowhere", "fr", "given"), "given");
    EXPECT_EQ(localized("x.nowhere", "fr", ""), "x.nowhere");
    // A code without a folder: the resource bundle in the user's language, not English.
    EXPECT_EQ(localized("x.login", "xx"), "Anmelden");
    // pt-BR has its own folder, so its text wins over both pt and the preferred German.
    EXPECT_EQ(localized("x.login", "pt-BR"), "Entrar (pt-BR)");
    // Another table, and a table that cannot be a file name.
    EXPECT_EQ(localized("x.login", "fr", std::nullopt, "Other"), "x.login");
    EXPECT_EQ(localized("x.login", "fr", std::nullopt, "Localizable"), "Connexion");
    // A table name containing a path is refused, so the key comes back.
    EXPECT_EQ(localized("x.login", "fr", std::nullopt, "../fr.lproj/Localizable"), "x.login");
}

struct LanguageCase {
    const char* name;
    // Holds LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in the order the case names show.
    LanguageEnvironment environment;
    std::vector<std::string> wanted;
    std::string chosen;
};

TEST(Languages, WantedAndChosen) {
    // Traced: LANG=de_DE.UTF-8 yields de-DE then de, and with no de-DE folder, de is chosen. pt_PT
    // yields pt-PT and pt, and only pt exists. C and POSIX add nothing, and entries that are not
    // valid codes, such as ../x or deut, are dropped. LANGUAGE entries come before LC_ALL's.
    const LanguageCase cases[] = {
        {"LANGUAGE=de", {"de", {}, {}, {}}, {"de"}, "de"},
        {"LANG=de_DE.UTF-8", {{}, {}, {}, "de_DE.UTF-8"}, {"de-DE", "de"}, "de"},
        {"LANGUAGE=xx:fr", {"xx:fr", {}, {}, {}}, {"xx", "fr"}, "fr"},
        {"LANG=pt_BR.UTF-8", {{}, {}, {}, "pt_BR.UTF-8"}, {"pt-BR", "pt"}, "pt-BR"},
        {"LANG=pt_PT.UTF-8", {{}, {}, {}, "pt_PT.UTF-8"}, {"pt-PT", "pt"}, "pt"},
        {"LC_ALL over LANG", {{}, "fr_FR.UTF-8", {}, "de_DE.UTF-8"}, {"fr-FR", "fr"}, "fr"},
        {"LC_MESSAGES over LANG", {{}, {}, "fr_CA", "de_DE.UTF-8"}, {"fr-CA", "fr"}, "fr"},
        {"LANGUAGE over LC_ALL", {"de", "fr_FR.UTF-8", {}, {}}, {"de", "fr-FR", "fr"}, "de"},
        {"LANG=C", {{}, {}, {}, "C"}, {}, "en"},
        {"LANG=C.UTF-8 and POSIX", {"POSIX", {}, {}, "C.UTF-8"}, {}, "en"},
        {"LANGUAGE=../x:de", {"../x:de", {}, {}, {}}, {"de"}, "de"},
        {"modifier and digits", {"sr_RS@latin:es_419.UTF-8", {}, {}, {}}, {"sr-RS", "sr", "es-419", "es"}, "en"},
        {"malformed entries", {"d:deut:de_D:de_1234:fr-FR:::", {}, {}, {}}, {}, "en"},
        {"empty LC_ALL counts as unset", {{}, "", {}, "fr_FR"}, {"fr-FR", "fr"}, "fr"},
        {"nothing set", {}, {}, "en"},
    };
    // The expected choices depend on exactly these five localizations.
    const std::vector<std::string> available = resourceBundle().localizations();
    ASSERT_EQ(available, (std::vector<std::string>{"de", "en", "fr", "pt", "pt-BR"}));
    for (const LanguageCase& c : cases) {
        std::vector<std::string> wanted = wantedLanguages(c.environment);
        EXPECT_EQ(wanted, c.wanted) << c.name;
        EXPECT_EQ(chooseLanguage(available, wanted, "en"), c.chosen) << c.name;
        // The scope ends with each iteration, so every case starts again from English.
        WantedLanguages scope(wanted);
        // The bundle's own preferred localization must agree with chooseLanguage.
        EXPECT_EQ(resourceBundle().preferredLocalization(), c.chosen) << c.name;
    }
}

TEST(Languages, TheLiveFormReadsTheEnvironment) {
    TemporaryFolder folder;
    fs::path program = test::installProbe(folder / "bin/probe");
    // The probe finds this copy beside it in bin.
    fs::copy(resourceBundle().bundlePath(), folder / "bin/App_Assets.bundle", fs::copy_options::recursive);
    // Each variable the case does not set is set empty, which counts as unset.
    struct LiveCase {
        std::vector<std::string> environment;
        std::string chosen;
    };
    // LC_ALL=C outranks LANG yet names no language, so English is chosen in the third case.
    const LiveCase cases[] = {
        {{"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=pt_BR.UTF-8"}, "pt-BR"},
        {{"LANGUAGE=fr", "LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}, "fr"},
        {{"LANGUAGE=", "LC_ALL=C", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}, "en"},
    };
    for (const LiveCase& c : cases) {
        // A fresh process reads the environment as given here when it starts.
        test::ChildProcess probe({program.string(), "language"}, c.environment);
        std::optional<std::string> line = probe.readLine();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(nlohmann::json::parse(*line)["language"], c.chosen) << ::testing::PrintToString(c.environment);
    }
}

TEST(Languages, CodesAndTableNames) {
    // Between them, the lists show that a code needs two or three ASCII letters first, then
    // optional subtags after - or _. No empty subtag, slash, dot, space, non-ASCII letter or digit
    // may follow the first part directly.
    for (const char* valid : {"de", "deu", "pt-BR", "pt_BR", "es-419", "zh-Hant-TW", "sr_Latn"}) {
        EXPECT_TRUE(isValidLanguageCode(valid)) << valid;
    }
    for (const char* invalid : {"", "d", "deut", "de-", "de--x", "-de", "de/..", "../de", "/de", "de.lproj", "de 1",
                                "de1", "d\xC3\xA9", "de-\xC3\xA9"}) {
        EXPECT_FALSE(isValidLanguageCode(invalid)) << invalid;
    }
    // A subtag of 300 letters is refused.
    EXPECT_FALSE(isValidLanguageCode("de-" + std::string(300, 'a')));
    // Table names may hold letters, digits, _ and -, but no dot, slash or space, and must not be
    // empty.
    for (const char* valid : {"Localizable", "Info_Plist-2"}) {
        EXPECT_TRUE(isValidTableName(valid)) << valid;
    }
    for (const char* invalid : {"", "../Localizable", "a/b", "a.b", ".", "x y"}) {
        EXPECT_FALSE(isValidTableName(invalid)) << invalid;
    }
}

TEST(Languages, TraversalOpensNothingOutsideTheBundle) {
    TemporaryFolder folder;
    // A bundle with German, and decoys around it that a path built from the code would reach.
    test::makeBundle(folder / "App_Assets.bundle", test::validInfo);
    fs::create_directories(folder / "App_Assets.bundle/de.lproj");
    writeText(folder / "App_Assets.bundle/de.lproj/Localizable.json", R"({"k": "inside"})");
    // Each decoy table maps k to outside, so any lookup that reached one would return that instead
    // of inside.
    for (const char* decoy : {"de.lproj", "x.lproj", "App_Assets.bundle/de.lproj.lproj"}) {
        fs::create_directories(folder / decoy);
        writeText(folder / decoy / "Localizable.json", R"({"k": "outside"})");
    }
    writeText(folder / "Localizable.json", R"({"k": "outside"})");
    std::optional<Bundle> bundle = Bundle::open(folder / "App_Assets.bundle");
    ASSERT_TRUE(bundle.has_value());
    WantedLanguages german({"de"});
    // None of these is a valid code, so no localization bundle is made and localized falls back to
    // the preferred German.
    const std::string attempts[] = {"../de", "de/..", "de.lproj", "", "/de", std::string(300, 'd'), "..", "../x"};
    for (const std::string& attempt : attempts) {
        EXPECT_EQ(bundle->localizationBundle(attempt), nullptr) << attempt;
        EXPECT_EQ(localized("x.login", attempt), "Anmelden") << attempt;
    }
    ASSERT_NE(bundle->localizationBundle("de"), nullptr);
    // Equal pointers show the localization bundle is created once and kept.
    EXPECT_EQ(bundle->localizationBundle("de"), bundle->localizationBundle("de"));
    EXPECT_EQ(bundle->localizationBundle("de")->localizedString("k"), "inside");
    EXPECT_EQ(bundle->localizedString("k"), "inside");
    // Table names that climb out of the language folder return the key.
    EXPECT_EQ(bundle->localizedString("k", std::nullopt, "../Localizable"), "k");
    EXPECT_EQ(bundle->localizedString("k", std::nullopt, "../../Localizable"), "k");
}

TEST(Languages, MalformedTables) {
    TemporaryFolder folder;
    // The bundle is the temporary folder itself, so the lproj folders go straight inside it.
    test::makeBundle(folder.path(), test::validInfo);
    fs::create_directories(folder / "de.lproj");
    fs::create_directories(folder / "fr.lproj");
    fs::create_directories(folder / "it.lproj");
    // A trailing comma. Zero-based offset 10 is the closing brace, matching the message below.
    writeText(folder / "de.lproj/Localizable.json", "{\"a\": \"b\",}");
    // Non-text values are skipped with one warning each, while the text entry stays usable.
    writeText(folder / "fr.lproj/Localizable.json", R"({"a": "texte", "b": 5, "c": null})");
    writeText(folder / "it.lproj/Localizable.json", R"(["a"])");
    std::optional<Bundle> bundle = Bundle::open(folder.path());
    ASSERT_TRUE(bundle.has_value());
    {
        WantedLanguages german({"de"});
        ::testing::internal::CaptureStderr();
        // A malformed table counts as empty, so the key, or the given fallback, comes back.
        EXPECT_EQ(bundle->localizedString("a"), "a");
        EXPECT_EQ(bundle->localizedString("a", "fallback"), "fallback");
        // The same file through the language's own folder: already read, not reported again.
        ASSERT_NE(bundle->localizationBundle("de"), nullptr);
        EXPECT_EQ(bundle->localizationBundle("de")->localizedString("a"), "a");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  (folder / "de.lproj/Localizable.json").string() + ": malformed at byte 10; table read as empty\n");
    }
    {
        WantedLanguages french({"fr"});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(bundle->localizedString("a"), "texte");
        EXPECT_EQ(bundle->localizedString("b"), "b");
        std::string lines = ::testing::internal::GetCapturedStderr();
        std::string file = (folder / "fr.lproj/Localizable.json").string();
        EXPECT_EQ(lines, file + ": the value of \"b\" is not a text; skipped\n" + file +
                             ": the value of \"c\" is not a text; skipped\n");
    }
    {
        WantedLanguages italian({"it"});
        ::testing::internal::CaptureStderr();
        // Through the folder first this time, then as the preferred language.
        ASSERT_NE(bundle->localizationBundle("it"), nullptr);
        EXPECT_EQ(bundle->localizationBundle("it")->localizedString("a"), "a");
        EXPECT_EQ(bundle->localizedString("a"), "a");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  (folder / "it.lproj/Localizable.json").string() + ": not a JSON object; table read as empty\n");
    }
}

TEST(TextCatalogue, FirstReadsFromManyThreads) {
    WantedLanguages german({"de"});
    std::vector<std::string> constants(8);
    std::vector<std::string> formatted(8);
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < 8; ++index) {
        work.push_back([&, index] {
            constants[index] = S::X::threads();
            formatted[index] = S::X::threaded("a", static_cast<int>(index));
        });
    }
    // runTogether releases all eight at once, so the first reads of the constant and of the format
    // function race.
    test::runTogether(work);
    for (std::size_t index = 0; index < 8; ++index) {
        EXPECT_EQ(constants[index], "Von vielen gelesen");
        // Each thread passes its own index, so results shared wrongly between threads would show
        // as a mismatch.
        EXPECT_EQ(formatted[index], std::to_string(index) + " von a");
    }
}

}  // namespace
}  // namespace vx
