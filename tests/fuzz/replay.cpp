// Replays fuzz inputs (files, or every file of the directories given) through the fuzz
// target without libFuzzer: the committed corpus as a regression test in every build,
// the sanitizer build included.
#include "world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            // Only regular files directly inside the directory are taken; subdirectories are not
            // entered. The iteration order is unspecified, so the replay order can differ between
            // machines.
            for (const auto &entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    // Directories without regular files also end here, so an empty corpus exits with 2 instead of
    // passing as a run over zero inputs.
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s corpus-dir-or-file...\n", argv[0]);
        return 2;
    }
    std::size_t callbacks = 0;
    long modelChecks = 0;
    // Presence alone counts: the variable set to 0 or to nothing also turns the per-file lines on.
    const bool verbose = std::getenv("VELQUARD_FUZZ_VERBOSE") != nullptr;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        // Stream buffer iterators read raw bytes, so whitespace and zero bytes in an input
        // survive.
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The span only views `bytes`, which lives until the end of this iteration.
        fuzz::RunInput(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
        callbacks += static_cast<std::size_t>(fuzz::world.callbacks);
        modelChecks += fuzz::world.modelChecks;
        if (verbose)
            std::printf("%s: %d steps, %d callbacks\n", file.filename().c_str(), fuzz::world.stepsRun,
                        fuzz::world.callbacks);
    }
    std::printf("%zu inputs replayed, %zu callbacks checked, %ld steps compared with the model\n", files.size(),
                callbacks, modelChecks);
    return 0;
}
