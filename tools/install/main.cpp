// install: sets a new board up from ZKPRO205.ZK_ in the current directory.
// It has no command line; it reads its answers from the terminal.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "common/files.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "platform/host_display.h"
#include "platform/host_terminal.h"
#include "platform/termination.h"
#include "platform/text_window.h"
#include "tools/install/installer.h"
#include "tools/install/marquee.h"
#include "tools/shared/board_paths.h"
#include "ui/terminal_screen.h"

extern char** environ;

namespace {

// Made at build time from the distribution tree.
constexpr zk::CheckFile CHECK_FILES[] = {
#include "check_files.inc"
};

// The explicit length writes the text as it is, and the flush puts it out at once, before the
// editor is started or main returns.
void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Runs the configuration editor in the current directory, as the board's
// own program of that name; what it returns is not looked at.
void runConfigEditor(const zk::DosPaths& paths) {
    // The name goes through the DOS path resolver first, since the spawn needs a host path.
    // Without a regular file there, the step is silently passed over.
    const std::string program = paths.resolve("ZKCONFIG.EXE").host;
    if (zk::hostFileKind(program) != zk::FileKind::Regular) return;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // With no file actions or attributes given, the child inherits this process's terminal and
    // working directory, so main must change directory before it calls this.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    // A signal can interrupt the wait while the editor still runs, so EINTR waits again; any other
    // failure ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int main() {
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    zk::installTerminationHandlers();
    if (!zk::hostTerminalAvailable()) {
        std::fprintf(stderr, "install: the installer asks its questions on a terminal; start it "
                             "in one, in the directory that holds ZKPRO205.ZK_\n");
        return 1;
    }
    const zk::BoardPaths board = zk::loadBoardPaths(".");
    if (!board.error.empty()) {
        std::fprintf(stderr, "install: %s\n", board.error.c_str());
        return 1;
    }
    zk::RealClock realClock;
    zk::TickingClock ticking(realClock);
    zk::FileUtil files(board.paths, realClock);

    // The result and the board path outlive the block below; the screen is destroyed at its
    // closing brace, before the editor or the closing lines use the terminal.
    int code = 0;
    std::string boardPath;
    {
        zk::TerminalScreen screen(ticking, STDIN_FILENO, STDOUT_FILENO);
        zk::TextWindow window(screen.video());
        zk::InstallerScreen io{screen.draw(),
                               window,
                               screen.keys(),
                               screen.clock(),
                               ticking,
                               [&screen] { screen.present(); },
                               zk::TerminalDisplayOptions::fromEnvironment().trueColour};
        // Built outside the try block so that the handlers can still ask it for place().
        zk::Installer installer(io, files, CHECK_FILES);
        // The exit handler's report: the marquees stop, the whole screen is
        // cleared and the report written at its top.
        auto report = [&](const std::string& text) {
            // Stopped first, or a later tick could draw marquee text over the report.
            ticking.stop();
            window.wholeScreen();
            window.setColours(7, 0);
            window.clear();
            window.write(text);
            window.write("\r\n");
            screen.present();
        };
        try {
            code = installer.run();
            boardPath = installer.boardPath();
        } catch (const zk::RuntimeFault& f) {
            report(zk::installErrorReport(f.number, installer.place()) + "\r\n" + f.where);
            // The run-time error's number doubles as the exit code, so it also keeps the editor
            // from starting.
            code = f.number;
        } catch (const std::bad_alloc&) {
            report(zk::installErrorReport(zk::RTE_OUT_OF_MEMORY, installer.place()));
            code = zk::RTE_OUT_OF_MEMORY;
        } catch (const zk::InstallStopped&) {
            // An early end gets no report, only exit code 1.
            ticking.stop();
            code = 1;
        }
    }
    if (code != 0) return code;

    const std::string dir = board.paths.resolve(zk::withoutBackslash(boardPath)).host;
    // The editor inherits this directory, so the change comes before it is started.
    if (::chdir(dir.c_str()) != 0) {
        // The installer is gone by now, so the place is given here by hand as step 24, item 0.
        writeOut(zk::installErrorReport(zk::DOS_PATH_NOT_FOUND, {24, 0}) + "\r\n" + dir + "\r\n");
        return zk::DOS_PATH_NOT_FOUND;
    }
    runConfigEditor(board.paths);
    if (files.fileExists("EXTRACT.BAT"))
        writeOut("Execute EXTRACT.BAT in order to use SAMPLE-#.ZIP\r\n");
    else
        writeOut("Start the board with: cd " + dir + " && ./zelkor\r\n");
    return 0;
}
