#include "command_apply.h"

#include "profile.h"
#include "text_requests.h"
#include "texts_file.h"

#include <algorithm>
#include <filesystem>

namespace velq {

namespace {

constexpr std::uintmax_t kMaxTextsFileSize = 1 << 20;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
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

    const std::string extension = Lower(std::filesystem::path(path).extension().string());
    bool fixed;
    if (extension == ".sta")
        fixed = true;
    else if (extension == ".rek")
        fixed = false;
    else if (HoldsFixedTexts(profile) != HoldsAdvertisementTexts(profile))
        fixed = HoldsFixedTexts(profile);
    else {
        result.error = path + ": not a texts file (neither a section [teksty stale] nor [teksty reklamowe] with "
                              "their keys; or both)";
        return result;
    }

    if (fixed) {
        if (!HoldsFixedTexts(profile)) {
            result.error = path + ": not a fixed texts file (no section [teksty stale] with its keys)";
            return result;
        }
        const FixedTextsFile file = ReadFixedTexts(profile);
        result.address = file.address;
        result.plan = TextsPlan(FixedTextsFileRequests(file), "4 fixed texts written");
    } else {
        if (!HoldsAdvertisementTexts(profile)) {
            result.error = path + ": not an advertisement texts file (no section [teksty reklamowe] with its keys)";
            return result;
        }
        const AdvertisementTextsFile file = ReadAdvertisementTexts(profile);
        result.address = file.address;
        result.plan = TextsPlan(AdvertisementTextsFileRequests(file, switchOn),
                                switchOn ? "10 advertisement texts written, advertisements on"
                                         : "10 advertisement texts written");
    }
    return result;
}

} // namespace velq
