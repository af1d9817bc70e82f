// velqserve.conf(5) against the parser: every section and key that the parser accepts
// has its entry in the manual page, and every key the page names is accepted.  The keys
// are not listed by hand: the candidates are the names in config*.cpp's string literals
// (whole, joined to a "_..." literal, or numbered as "fixed" + N and "ad" + N + "_" +
// "line1" are), and the parser itself says which it accepts, so a key added to the
// parser in any of these forms is caught until the page has it.
#include "config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path gSources, gManPage;

std::string Read(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Identifier-like string literals of the parser's files ("server", "max_terminals", "_line1").
std::set<std::string> Literals()
{
    std::set<std::string> names;
    const std::regex literal(R"re("([a-z_][a-z0-9_]*)")re");
    for (const auto &entry : std::filesystem::directory_iterator(gSources)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("config") || entry.path().extension() != ".cpp")
            continue;
        const std::string text = Read(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

bool SectionAccepted(const std::string &section)
{
    return velqserve::ParseConfig("[" + section + "]\n", "t", "/tmp").error.empty();
}

// Known when the parser's complaint is about anything but the key's name (a value out of
// range is fine: the key exists).
bool KeyAccepted(const std::string &section, const std::string &key)
{
    const std::string error = velqserve::ParseConfig("[" + section + "]\n" + key + " = x\n", "t", "/tmp").error;
    return error.find("unknown key") == std::string::npos;
}

using Accepted = std::map<std::string, std::set<std::string>>; // section -> keys

Accepted AcceptedKeys()
{
    const std::set<std::string> literals = Literals();
    std::vector<std::string> joins; // "_line1", "_"
    for (const std::string &l : literals)
        if (l.starts_with("_"))
            joins.push_back(l);
    std::set<std::string> candidates;
    for (const std::string &l : literals) {
        candidates.insert(l);
        for (const std::string &j : joins)
            candidates.insert(l + j);
        for (int n = 0; n <= 12; ++n) {
            const std::string numbered = l + std::to_string(n);
            candidates.insert(numbered);
            for (const std::string &m : literals)
                candidates.insert(numbered + (m.starts_with("_") ? m : "_" + m));
        }
    }
    Accepted accepted;
    for (const std::string &section : literals) {
        if (!SectionAccepted(section))
            continue;
        std::set<std::string> &keys = accepted[section];
        for (const std::string &key : candidates)
            if (KeyAccepted(section, key))
                keys.insert(key);
    }
    return accepted;
}

// The arguments of a roff request line (.BR a " b" c), quotes removed.
std::vector<std::string> RoffArguments(const std::string &line)
{
    std::vector<std::string> args;
    std::size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        std::string arg;
        if (line[i] == '"') {
            for (++i; i < line.size() && !(line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')); ++i)
                arg += line[i] == '"' ? line[++i] : line[i];
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ')
                arg += line[i++];
        }
        args.push_back(arg);
    }
    return args;
}

// One key entry of the page (a .TP tag): its bold names in order, a range ("a .. b")
// marked by an empty name between its ends.
struct Documented {
    std::map<std::string, std::vector<std::vector<std::string>>> tags; // section -> tags
};

Documented ManPageKeys()
{
    Documented page;
    std::istringstream in(Read(gManPage));
    std::string line, section;
    bool tagNext = false;
    const std::regex name(R"([a-z_][a-z0-9_]*)");
    while (std::getline(in, line)) {
        if (line.starts_with(".SH ")) {
            const std::size_t open = line.find('['), close = line.find(']');
            section = open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "";
            if (!section.empty())
                page.tags[section];
            continue;
        }
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext || section.empty())
            continue;
        tagNext = false;
        const std::string request = line.substr(0, line.find(' '));
        const std::vector<std::string> args = RoffArguments(line);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const bool bold = request == ".B" || ((request == ".BR" || request == ".BI") && i % 2 == 0) ||
                              ((request == ".RB" || request == ".IB") && i % 2 == 1);
            if (!bold) {
                if (args[i].find("..") != std::string::npos)
                    names.emplace_back(); // a range's two ends around it
                continue;
            }
            for (std::sregex_iterator it(args[i].begin(), args[i].end(), name), end; it != end; ++it)
                names.push_back(it->str());
        }
        page.tags[section].push_back(names);
    }
    return page;
}

// "ad7_line1" -> "ad#_line#" and {7, 1}.
std::pair<std::string, std::vector<int>> Shape(const std::string &key)
{
    std::string shape;
    std::vector<int> numbers;
    for (std::size_t i = 0; i < key.size();) {
        if (std::isdigit(static_cast<unsigned char>(key[i]))) {
            std::size_t end = i;
            while (end < key.size() && std::isdigit(static_cast<unsigned char>(key[end])))
                ++end;
            numbers.push_back(std::stoi(key.substr(i, end - i)));
            shape += '#';
            i = end;
        } else {
            shape += key[i++];
        }
    }
    return {shape, numbers};
}

// Named in a tag of the section, literally or within a range of the same shape.
bool IsDocumented(const std::vector<std::vector<std::string>> &tags, const std::string &key)
{
    const auto [shape, numbers] = Shape(key);
    for (const auto &names : tags) {
        for (const std::string &n : names)
            if (n == key)
                return true;
        for (std::size_t dots = 0; dots < names.size(); ++dots) {
            if (!names[dots].empty())
                continue;
            for (std::size_t a = 0; a < dots; ++a)
                for (std::size_t b = dots + 1; b < names.size() && !names[b].empty(); ++b) {
                    const auto [shapeA, low] = Shape(names[a]);
                    const auto [shapeB, high] = Shape(names[b]);
                    if (names[a].empty() || shapeA != shape || shapeB != shape)
                        continue;
                    bool within = true;
                    for (std::size_t i = 0; i < numbers.size(); ++i)
                        within = within && low[i] <= numbers[i] && numbers[i] <= high[i];
                    if (within)
                        return true;
                }
        }
    }
    return false;
}

TEST(ConfigDocs, EveryAcceptedKeyIsInTheManualPage)
{
    const Accepted accepted = AcceptedKeys();
    const Documented page = ManPageKeys();
    ASSERT_GE(accepted.size(), 6u) << "the parser's sections were not found in " << gSources;
    std::size_t keys = 0;
    for (const auto &[section, names] : accepted) {
        const auto tags = page.tags.find(section);
        if (tags == page.tags.end()) {
            ADD_FAILURE() << "[" << section << "] is accepted by the parser but has no .SH \"[" << section << "]\" in "
                          << gManPage.filename();
            continue;
        }
        for (const std::string &key : names) {
            ++keys;
            EXPECT_TRUE(IsDocumented(tags->second, key))
                << "[" << section << "] " << key << " is accepted by the parser but not described in "
                << gManPage.filename() << " (a .TP entry: meaning, default, unit, example)";
        }
    }
    EXPECT_GE(keys, 60u) << "too few keys found: the candidates from the source no longer match the parser";
    std::printf("%zu keys in %zu sections\n", keys, accepted.size());
}

TEST(ConfigDocs, EveryKeyOfTheManualPageIsAccepted)
{
    const Documented page = ManPageKeys();
    for (const auto &[section, tags] : page.tags) {
        EXPECT_TRUE(SectionAccepted(section))
            << gManPage.filename() << " describes [" << section << "], which the parser refuses";
        for (const auto &names : tags)
            for (const std::string &key : names) {
                if (!key.empty()) {
                    EXPECT_TRUE(KeyAccepted(section, key)) << gManPage.filename() << " describes [" << section << "] "
                                                           << key << ", which the parser refuses";
                }
            }
    }
}

// The check itself: a key the page lacks is found, in each of the forms.
TEST(ConfigDocs, TheCheckFindsAMissingKey)
{
    const std::vector<std::vector<std::string>> tags = {
        {"currency"}, {"fixed0", "", "fixed3"}, {"ad1_line1", "ad1_seconds", "", "ad10_line1", "ad10_seconds"}};
    for (const char *key : {"currency", "fixed2", "ad7_line1", "ad10_seconds"})
        EXPECT_TRUE(IsDocumented(tags, key)) << key;
    for (const char *key : {"promo_mark", "fixed4", "ad11_line1", "ad3_line2"})
        EXPECT_FALSE(IsDocumented(tags, key)) << key;
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_SOURCE_DIR VELQSERVE_CONF_5\n", argv[0]);
        return 2;
    }
    gSources = argv[1];
    gManPage = argv[2];
    return RUN_ALL_TESTS();
}
