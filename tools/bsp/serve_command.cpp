// bsp serve: the board's page in a browser (tools/bsp/serve), until interrupted.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/output.h"
#include "tools/bsp/serve/page_server.h"
#include "tools/bsp/common_text.h"
#include "tools/common/cli_numbers.h"
#include "tools/core/board_session.h"

extern char** environ;

namespace bsp {
namespace {

struct ServeArgs {
    std::string port;
    bool open = false;
};

// The desktop's browser on the URL; a warning when there is none.
void OpenBrowser(cli::Context& c, const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        c.Warn("cannot start xdg-open: open the URL yourself");
        return;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

int Serve(cli::Context& c, const ServeArgs& a) {
    serve::ServeOptions options;
    options.board = c.BoardOption();
    if (!a.port.empty()) {
        const std::optional<uint64_t> n = ParseNumber(a.port, 65535);
        if (!n) return c.Usage("--port takes 0 to 65535, not '" + a.port + "'");
        options.port = static_cast<int>(*n);
    }
    // Every request builds a board and frees it again. Left to itself, the allocator raises its
    // threshold for fresh zeroed pages after the first board is freed, and then zeroes each
    // board's memory by hand: a fixed threshold keeps a board as cheap as in a command.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Interrupts go to one thread that stops the server; the others never see them.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::string error;
    // The page reads the board every second: a board kept in its state directory is read as
    // it is, where one that is not there yet would be built from the defaults each time.
    {
        core::BoardSession board = core::OpenBoard(options.board, board::LockMode::kExclusive, error);
        if (!board.board || !board.board->Save(error)) return c.Fail(error);
        NoteNewBoard(c, board.created, board.directory);
    }
    serve::PageServer server(options);
    if (!server.Bind(error)) return c.Fail(error);
    c.Line(server.Url());
    cli::Stdout().Flush();
    c.Note(
        "the page of the board: open the URL above (it holds the session's token); Ctrl-C stops");
    if (a.open) OpenBrowser(c, server.Url());
    std::thread stopper([&server, stopping] {
        int signal = 0;
        sigwait(&stopping, &signal);
        // Every change the page made is saved once its board work is over; what remains are
        // connections, which end with the process.
        server.Drain();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(cli::kExitDone);
    });
    server.Run();
    stopper.join();
    return cli::kExitDone;
}

void Declare(cli::Command& serve) {
    ServeArgs& a = serve.Keep<ServeArgs>();
    serve.Describe(
        "Serves the board's page on 127.0.0.1 until interrupted: items by group, sensors over "
        "time, fan curves, the board's world, the flash and NVRAM maps, updates and secure "
        "boot. The URL it prints holds a token that the page keeps as a cookie; every request "
        "needs it, and a request that changes the board must come from the page itself.");
    serve.Option("--port", "N", a.port, "the port to listen on (default: a free one)")
        .Flag("--open", a.open, "open the page in the desktop's browser (xdg-open)")
        .Run([&a](cli::Context& c) { return Serve(c, a); });
}

}  // namespace

BSP_COMMAND("serve", "the board's page in a browser, on 127.0.0.1", Declare);

}  // namespace bsp
