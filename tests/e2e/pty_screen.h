#pragma once

// A program on a pseudo-terminal of 80 x 25, its output fed through
// libvterm as a terminal would show it. Every screen the program showed can
// be looked at afterwards through the rows collected after each read, so
// a line that was on the screen only for a moment is still seen.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"

namespace zk::e2e {

class PtyScreen {
  public:
    static constexpr int ROWS = 25;
    static constexpr int COLUMNS = 80;

    PtyScreen(const std::string& program, const std::string& cwd,
              const std::map<std::string, std::string>& env)
        : vt_(vterm_new(ROWS, COLUMNS)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        winsize ws{};
        ws.ws_row = ROWS;
        ws.ws_col = COLUMNS;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) _exit(126);
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (master_ >= 0) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyScreen() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (master_ >= 0) ::close(master_);
        vterm_free(vt_);
    }
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    void type(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Row r (1..25) as text, UTF-8.
    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < COLUMNS; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
            appendUtf8(out, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        }
        return out;
    }
    std::string text() const {
        std::string out;
        for (int r = 1; r <= ROWS; ++r)
            out += row(r) + "\n";
        return out;
    }
    // The background colour index of a cell (0..15), -1 if not indexed.
    int background(int column, int r) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, column - 1}, &cell);
        if (!VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
        return cell.bg.indexed.idx;
    }
    // Every row text the screen showed after any read so far.
    const std::set<std::string>& rowsSeen() const { return seen_; }

    // Reads (bounded) until done() holds; false on time-out or exit.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            if (!pump(static_cast<int>(left))) return done();
        }
        return true;
    }
    bool waitFor(const std::string& s, int timeoutMs = 15000) {
        return waitUntil([&] { return text().find(s) != std::string::npos; }, timeoutMs);
    }
    // Waits (bounded) for the end; the exit code, -1 otherwise.
    int waitExit(int timeoutMs = 15000) {
        waitUntil([] { return false; }, timeoutMs); // drains the output until the end
        if (!exited_) {
            int st = 0;
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < end) {
                if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                    exited_ = true;
                    status_ = st;
                    break;
                }
                ::poll(nullptr, 0, 10);
            }
        }
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    // One read; false when the program's side has closed.
    bool pump(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, std::min(timeoutMs, 200)) <= 0) return true;
        char buf[8192];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
        // Each drawing of the screen starts by hiding the cursor, and the
        // terminal is given back by showing it: the screen is looked at
        // before each of them, so that frames read in one go are each seen.
        const std::string_view chunk(buf, static_cast<size_t>(n));
        auto nextMark = [&](size_t from) {
            return std::min(chunk.find("\x1b[?25l", from), chunk.find("\x1b[?25h", from));
        };
        size_t from = 0;
        for (;;) {
            const size_t at = nextMark(from + 1);
            const size_t end = at == std::string_view::npos ? chunk.size() : at;
            vterm_input_write(vt_, chunk.data() + from, end - from);
            for (int r = 1; r <= ROWS; ++r)
                seen_.insert(row(r));
            if (at == std::string_view::npos) break;
            from = at;
        }
        return true;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::set<std::string> seen_;
};

} // namespace zk::e2e
