// velqsim: the terminal simulator's command line.
#include "headless.h"
#include "options.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef VELQSIM_WITH_WINDOW
#include "window_front.h"
#endif

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = velqsim::ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "velqsim: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(velqsim::HelpText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts(velqsim::kVersion);
        return 0;
    }
    if (options->frontEnd == velqsim::FrontEnd::Window) {
#ifdef VELQSIM_WITH_WINDOW
        return velqsim::RunWindow(*options, argc, argv);
#else
        std::fprintf(stderr, "velqsim: built without Qt 6: no window mode (use --headless)\n");
        return 3;
#endif
    }
    return velqsim::RunHeadless(*options);
}
