#include "command_apply.h"

#include "code_page.h"
#include "profile.h"
#include "text_requests.h"
#include "texts_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace velq {

namespace {

constexpr std::uintmax_t kMaxTextsFileSize = 1 << 20;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The keys each file's section holds, for the message about a file that is not one.
constexpr const char *kFixedKeys = "[teksty stale] with the keys IP, tekst0 .. tekst3";
constexpr const char *kAdvertisementKeys =
    "[teksty reklamowe] with the keys IP, tekst11, tekst12, czas1 .. tekst101, tekst102, czas10";

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence at the front (no overlong forms, no surrogates, at most
// U+10FFFF), or 0 when it is none.
std::size_t Utf8Sequence(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (b(0) >= 0xC2 && b(0) <= 0xDF) {
        n = 2;
    } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
        n = 3;
        low = b(0) == 0xE0 ? 0xA0 : 0x80;
        high = b(0) == 0xED ? 0x9F : 0xBF;
    } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
        n = 4;
        low = b(0) == 0xF0 ? 0x90 : 0x80;
        high = b(0) == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < low || b(1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Whether the bytes are valid UTF-8 holding at least one character beyond ASCII.  Text
// in code page 1250 with Polish letters practically never is.
bool IsUtf8BeyondAscii(std::string_view bytes)
{
    bool beyond = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = Utf8Sequence(bytes.substr(i));
        if (n == 0)
            return false;
        beyond = true;
        i += n;
    }
    return beyond;
}

// A texts file saved as UTF-8 (by an editor of today) instead of code page 1250 (as
// the test application writes it): its texts, made code page 1250.  Empty when the file
// is no such file.
std::optional<std::string> AsUtf8(const std::string &path, std::string &warning)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return std::nullopt;
    const bool marked = bytes.starts_with(kUtf8Mark);
    if (marked)
        bytes.erase(0, kUtf8Mark.size());
    else if (!IsUtf8BeyondAscii(bytes))
        return std::nullopt;
    std::string converted = Utf8NaCp1250(bytes);
    warning = path + ": read as UTF-8 (" + (marked ? "it begins with a UTF-8 byte-order mark" : "it is valid UTF-8") +
              "); the test application reads texts files in code page 1250 only";
    if (Cp1250NaUtf8(converted) != bytes)
        warning += "; characters that code page 1250 lacks became '?'";
    return converted;
}

Plan TextsPlan(const std::vector<TextRequest> &requests, std::string detail)
{
    Plan plan;
    for (const TextRequest &r : requests)
        plan.steps.push_back(FromTextRequest(r));
    plan.describe = [detail](const TerminalResult &r) {
        return Line{r.address, "ok", detail, nlohmann::json::object()};
    };
    return plan;
}

} // namespace

ApplyFile LoadApplyFile(const std::string &path, bool switchOn)
{
    ApplyFile result;
    // A texts file is a few hundred bytes: a device or a huge file is refused unread.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        result.error = path + ": not a regular file";
        return result;
    }
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) > kMaxTextsFileSize) {
        result.error = path + ": too large for a texts file (more than 1 MiB)";
        return result;
    }
    Profil profile;
    const WynikPliku read = CzytajProfilZPliku(path, profile);
    if (read.stan == WynikPliku::BrakPliku) {
        result.error = path + ": no such file";
        return result;
    }
    if (read.stan == WynikPliku::Blad) {
        result.error = path + ": " + read.opis;
        return result;
    }
    std::string utf8Warning;
    if (const auto utf8 = AsUtf8(path, utf8Warning))
        profile = Profil::ZTekstu(*utf8);

    const std::string extension = Lower(std::filesystem::path(path).extension().string());
    bool fixed;
    if (extension == ".sta")
        fixed = true;
    else if (extension == ".rek")
        fixed = false;
    else if (HoldsFixedTexts(profile) != HoldsAdvertisementTexts(profile))
        fixed = HoldsFixedTexts(profile);
    else {
        result.error = path + ": not a texts file (expected a section " + kFixedKeys + " (.sta) or a section " +
                       kAdvertisementKeys + " (.rek), but found " + (HoldsFixedTexts(profile) ? "both" : "neither") +
                       ")";
        return result;
    }

    if (fixed) {
        if (!HoldsFixedTexts(profile)) {
            result.error = path + ": not a fixed texts file (expected a section " + kFixedKeys + ")";
            return result;
        }
        const FixedTextsFile file = ReadFixedTexts(profile);
        result.address = file.address;
        result.plan = TextsPlan(FixedTextsFileRequests(file), "4 fixed texts written");
    } else {
        if (!HoldsAdvertisementTexts(profile)) {
            result.error = path + ": not an advertisement texts file (expected a section " + kAdvertisementKeys + ")";
            return result;
        }
        const AdvertisementTextsFile file = ReadAdvertisementTexts(profile);
        result.address = file.address;
        result.plan = TextsPlan(AdvertisementTextsFileRequests(file, switchOn),
                                switchOn ? "10 advertisement texts written, advertisements on"
                                         : "10 advertisement texts written");
    }
    if (!utf8Warning.empty())
        result.plan.warnings.push_back(utf8Warning);
    return result;
}

} // namespace velq
