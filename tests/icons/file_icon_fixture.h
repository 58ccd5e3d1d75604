#pragma once

// File icons run one at a time through the full wiring (the handler table
// of a session), in a board directory of their own that is also the file
// icons' working directory at the start: WORK in the board directory.

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/flow.h"
#include "icons/file_icon.h"
#include "script/variables.h"
#include "tests/icons/icon_harness.h"

namespace zk::test {

class FileIconTest : public IconHarness {
  protected:
    void SetUp() override {
        IconHarness::SetUp();
        work = root / "WORK";
        fs::create_directories(work);
        fileIcons.workingDirectory = work.string();
        state.currentModuleName = "GUEST.ZKM";
    }

    // A file icon of operation op on text, with result variable ^RS0.
    static IconRecord fileIcon(uint8_t op, std::string text = {}, std::string varName = "^RS0") {
        IconRecord icon;
        icon.type = ICON_FILE;
        icon.subtype = op;
        icon.text = std::move(text);
        icon.varName = std::move(varName);
        icon.separator = ' ';
        icon.next = 7;
        return icon;
    }
    // Runs the icon as icon 1 of the running module; returns its next.
    uint16_t run(const IconRecord& icon) {
        state.icons[1] = icon;
        state.iconCount = 1;
        return runFileIcon(handlers.context, 1);
    }
    std::string var(std::string_view code) { return readVariable(script, code, ' '); }
    void set(std::string_view code, std::string_view value) {
        assignVariable(script, code, ' ', value);
    }
    std::string outcome() { return var("^EC0"); }

    // Files under WORK.
    void put(const std::string& rel, const std::string& bytes) {
        std::ofstream(work / rel, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string slurp(const std::string& rel) {
        std::ifstream in(work / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& rel) { return fs::exists(fs::symlink_status(work / rel)); }
    // The DOS name of a path under WORK ("C:\tmp\...\WORK\rel").
    std::string dos(const std::string& rel = {}) {
        std::string out = paths.toDos((rel.empty() ? work : work / rel).string());
        if (!out.empty() && out.back() == '\\' && out.size() > 3) out.pop_back();
        return out;
    }
    // Sets a file's modification time to a local date and time.
    void touch(const std::string& rel, int year, int month, int day, int h, int m, int s) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        utimbuf times{std::mktime(&tm), std::mktime(&tm)};
        ::utime((work / rel).c_str(), &times);
    }

    fs::path work;
};

} // namespace zk::test
