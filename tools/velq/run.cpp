/*
 * Runs the program's work from start to exit status. RunPlan connects a Scheduler to the library
 * and the event loop: the loop's hooks pump the scheduler, and the scheduler hands each result to
 * a callback that counts and prints it. RunListen uses the same loop with a printer in the
 * scheduler's place. Both start the library through Start and stop it once the loop ends.
 */
#include "run.h"

#include "command_listen.h"
#include "event_loop.h"
#include "progress.h"
#include "scheduler.h"
#include "velquard_library.h"

#include <cstdio>

namespace velq {

namespace {

// Starts the library's service; prints why it could not and gives the exit status.
int Start(VelquardLibrary &library, LibraryEvents &events)
{
    std::string text;
    const int code = library.Start(events, text);
    if (code == 0)
        return ExitOk;
    std::fprintf(stderr, "velq: %s (error %d)\n", text.c_str(), code);
    // Code 11 gets its own hint and exit status, so a script can tell a port problem from other
    // failures.
    if (code == 11) {
        std::fprintf(stderr, "velq: another host program such as velqtest or velqserve may hold the port; "
                             "opening port 1001 also needs root or CAP_NET_BIND_SERVICE\n");
        return ExitPort;
    }
    return ExitFailed;
}

} // namespace

int RunPlan(const std::vector<std::uint32_t> &targets, const Plan &plan, const RunOptions &options)
{
    for (const std::string &warning : plan.warnings)
        std::fprintf(stderr, "velq: warning: %s\n", warning.c_str());

    Progress progress(options.label, targets.size());
    std::size_t answered = 0;
    std::size_t failed = 0;
    const auto print = [&](const TerminalResult &result) {
        const bool ok = result.outcome == Outcome::Ok;
        // Counted before the filter below, so silent addresses still count as failed although no
        // line is printed for them.
        ok ? ++answered : ++failed;
        if (options.onlyAnswered && !ok)
            return;
        // The bar has no line end, so it must be wiped before a result line appears on the same
        // terminal.
        progress.Clear();
        const Line line = ok ? plan.describe(result) : DescribeFailure(result, plan.steps);
        std::fputs(RenderLine(line, options.format).c_str(), stdout);
        std::fputc('\n', stdout);
        // These two forms show each line at once, even through a pipe; plain text may stay
        // buffered until the flush after the loop.
        if (options.onlyAnswered || options.format == Format::Json)
            std::fflush(stdout);
    };

    SignalWatch signals;
    VelquardLibrary library;
    Scheduler scheduler(library, targets, plan.steps, {options.parallel, options.rate}, print);
    if (const int status = Start(library, scheduler); status != ExitOk)
        return status;

    LoopHooks hooks;
    hooks.done = [&] { return scheduler.Done(); };
    hooks.pump = [&] { scheduler.Pump(); };
    hooks.nextDue = [&] { return scheduler.NextStart(); };
    hooks.tick = [&] {
        progress.Update(scheduler.Finished(), options.onlyAnswered ? std::to_string(answered) + " answered" : "");
    };
    const LoopEnd end = RunLoop(library, signals, hooks);
    std::size_t unfinished = 0;
    // Results held back for the sake of order are printed now, through the same callback, so the
    // counts used below include them.
    if (end == LoopEnd::Signal)
        unfinished = scheduler.FlushFinished();
    progress.Clear();
    std::fflush(stdout);
    library.Stop();

    if (options.onlyAnswered)
        std::fprintf(stderr, "velq: %zu of %zu addresses answered\n", answered, scheduler.Finished());
    if (end == LoopEnd::Signal) {
        std::fprintf(stderr, "velq: interrupted; %zu of %zu terminals not finished\n", unfinished, targets.size());
        return ExitFailed;
    }
    // Silent addresses are expected in this mode, so one answer is enough for success; with no
    // targets the status is ExitFailed.
    if (options.onlyAnswered)
        return answered > 0 ? ExitOk : ExitFailed;
    return failed == 0 ? ExitOk : ExitFailed;
}

int RunListen(Format format)
{
    SignalWatch signals;
    VelquardLibrary library;
    ListenPrinter printer(format, stdout);
    if (const int status = Start(library, printer); status != ExitOk)
        return status;
    LoopHooks hooks;
    // There is no natural end to listening: the loop runs until something other than this hook,
    // such as a signal, ends it.
    hooks.done = [] { return false; };
    RunLoop(library, signals, hooks);
    library.Stop();
    return ExitOk;
}

} // namespace velq
