/*
 * Runs the configuration editor: a main menu that leads to forms and lists for the configuration,
 * the timed events, the security levels and the users. Configuration and limits are loaded once,
 * edited in memory and written by save(), which finds configuration changes by comparing original_
 * with edited_ and limit changes by the limitsChanged_ flag. Users go another way: their file is
 * read anew for each list and form, and each user is saved on its own. load() has to succeed
 * before run(), because the pages work on what it fills in.
 */
#include "tools/zkconfig/config_editor.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/password.h"
#include "common/strings.h"
#include "platform/exit_chain.h"
#include "tools/zkconfig/board_files.h"
#include "tools/zkconfig/config_fields.h"
#include "tools/zkconfig/field_rows.h"
#include "tools/zkconfig/limits_description.h"
#include "users/user_file.h"

namespace zk {

namespace {

constexpr const char* LIMITS_NAME = "LIMITS.ZK";

std::string faultText(const RuntimeFault& f) {
    return fmt::format("{} failed (DOS error {})", f.where, f.number);
}

// Both sides are put in upper case before the search. An empty part would match any text, which is
// why the user search turns blank input away first.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return upperCase(text).find(upperCase(part)) != std::string::npos;
}

// The label for entry i, counted from 0. A single field uses its own name, the hotkeys become
// Ctrl+F1 onwards, named entries use their names, and the rest are numbered from 1, so entry 2
// ends in 3.
std::string entryLabel(const record::Field<ConfigRecord>& f, int i) {
    if (f.count == 1) return fieldLabel(f.name);
    if (f.name == "hotkeyCommands") return "Ctrl+F" + std::to_string(i + 1);
    if (!f.entryNames.empty()) return fieldLabel(f.entryNames[static_cast<size_t>(i)]);
    return fieldLabel(f.name) + " " + std::to_string(i + 1);
}

std::string eventLine(const EventRecord& e, int k) {
    static constexpr const char* DAYS[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    std::string days;
    // Bit d of the mask is a day, with bit 0 for Sunday. A mask of 62 has bits 1 to 5 set and
    // gives "..MoTuWeThFr..". A day that is off still takes two characters, so the text stays at
    // the 14 that the list header reserves.
    for (int d = 0; d < 7; ++d)
        days += (e.days >> d) & 1 ? DAYS[d] : "..";
    return fmt::format("{:>2}  {:<3} {:<6}  {:02}:{:02}  {}  exit {:<5}  last {:02}-{:02}-{:04}",
                       k + 1, e.enabled() ? "on" : "off", e.forced() ? "forced" : "", e.hour,
                       e.minute, days, e.errorLevel, e.lastDay, e.lastMonth, e.lastYear);
}

std::string limitLine(const LimitRecord& l) {
    // The widths have to agree with the header in limitsPage(): six digits, " min " and seven for
    // the period make its 18 columns. The name is both padded and cut to 24.
    return fmt::format("{:>6}  {:<24.24}  {:>6} min {:<7}  {:>7} KB {}", l.level, l.levelName,
                       l.timeAllowance, periodText(l.timePeriod), l.kbAllowance,
                       periodText(l.kbPeriod));
}

std::string userLine(const UserRecord& u, int64_t index) {
    // Records are counted from 0 in the file and from 1 on the screen. The widths match the header
    // in usersList().
    return fmt::format("{:>5}  {:<28.28}  {:>5}  {:<20.20}  {:02}-{:02}-{:02}{}", index + 1, u.name,
                       u.level, u.address, u.lastCallDay, u.lastCallMonth, u.lastCallYear,
                       u.deleted ? "  deleted" : "");
}

template <class R>
std::vector<FormRow> recordRows(R& rec, const record::Layout<R>& layout,
                                std::span<const FieldHelp> help) {
    // One row for each entry of each field. The rows edit rec itself, so it must outlive them;
    // limitForm() reads the edits back from it once the form has closed.
    std::vector<FormRow> rows;
    for (const auto& f : layout.fields)
        for (int i = 0; i < f.count; ++i)
            rows.push_back(fieldRow(accessOf(rec, f, i, FieldStyle{}, help),
                                    fieldLabel(record::entryName(f, i))));
    return rows;
}

} // namespace

// Runs change on one record through UserFile::updateAt(). A missing file, an index without a
// record and a RuntimeFault all end as false with a text in error, so no fault from the file
// reaches the screens. The message counts the record from 1.
bool changeUserRecord(const DosPaths& paths, const ConfigRecord& config, int64_t index,
                      const std::function<void(UserRecord&)>& change, std::string& error) {
    RecordingLog log;
    UserFile file(paths, config.systemPath, log);
    try {
        if (!file.exists()) {
            error = file.name() + " does not exist";
            return false;
        }
        if (!file.updateAt(index, change)) {
            error = fmt::format("{} has no record {}", file.name(), index + 1);
            return false;
        }
        return true;
    } catch (const RuntimeFault& f) {
        error = faultText(f);
        return false;
    }
}

bool saveUserChanges(const DosPaths& paths, const ConfigRecord& config, int64_t index,
                     const UserRecord& before, const UserRecord& after,
                     const std::optional<std::string>& newPassword, UserRecord& now,
                     std::string& error) {
    const bool caseSensitive = config.passwordCaseSensitive;
    const bool ok = changeUserRecord(
        paths, config, index,
        [&](UserRecord& current) {
            // Only the fields that differ between before and after are laid over the record as the
            // file holds it now. If the form changed the level while the node updated the last
            // call, both survive.
            applyChangedFields(userLayout(), before, after, current);
            // Comes after the field changes, so a new password has the last word on the password
            // field.
            if (newPassword) setUserPassword(current, *newPassword, caseSensitive);
            now = current;
        },
        error);
    // The image is made again from the final fields, so that the copy handed back has bytes that
    // agree with them.
    if (ok) now.image = encodeUserRecord(now);
    return ok;
}

std::optional<std::vector<UserRecord>>
readUserRecords(const DosPaths& paths, const ConfigRecord& config, std::string& error) {
    // Nothing is returned both for a missing file and for a fault while reading, with the reason
    // in error. A file without records is a success with an empty list.
    RecordingLog log;
    UserFile file(paths, config.systemPath, log);
    try {
        if (!file.exists()) {
            error = file.name() + " does not exist yet (the node makes it at its first call)";
            return std::nullopt;
        }
        return file.readAll();
    } catch (const RuntimeFault& f) {
        error = faultText(f);
        return std::nullopt;
    }
}

ConfigEditor::ConfigEditor(EditorScreen& screen, const DosPaths& paths, std::string configHost)
    : s_(screen), paths_(paths), configHost_(std::move(configHost)) {}

bool ConfigEditor::load(std::string& error) {
    // Without a configuration there is nothing to edit, so this failure stops the load and leaves
    // the members as they were.
    auto rec = readConfigFile(configHost_, error);
    if (!rec) return false;
    original_ = *rec;
    edited_ = *rec;
    // A limits file that cannot be read does not stop the load. Its reason stays in limitsError_,
    // and an empty text there is what the main screen and limitsPage() take as readable, so it is
    // cleared first.
    limitsError_.clear();
    auto limits =
        readLimitsFile(systemFile(paths_, edited_, LIMITS_NAME), limitsMissing_, limitsError_);
    limits_ = limits ? *limits : std::vector<LimitRecord>{};
    limitsChanged_ = false;
    return true;
}

bool ConfigEditor::changed() const {
    // The configuration is compared in encoded form, so a value typed back to what it was no
    // longer counts as a change. The limits have only a flag: moving a level up and down again
    // still leaves them marked.
    return encodeConfigRecord(original_) != encodeConfigRecord(edited_) || limitsChanged_;
}

bool ConfigEditor::save() {
    std::string error;
    std::vector<std::string> overlong = overlongConfigTexts(encodeConfigRecord(edited_));
    // The configuration goes first and the limits after it. If the limits then fail, the
    // configuration stays written, and limitsChanged_ remains set so that the next save tries them
    // again.
    if (encodeConfigRecord(original_) != encodeConfigRecord(edited_)) {
        ConfigRecord saved;
        if (!saveConfigChanges(configHost_, original_, edited_, saved, error)) {
            showError(s_, error);
            return false;
        }
        // Both copies take what the file now holds, including fields a node changed meanwhile. The
        // next comparison then starts from there and finds only new edits.
        original_ = saved;
        edited_ = saved;
    }
    if (limitsChanged_) {
        if (limits_.empty()) {
            showError(s_, "LIMITS.ZK needs at least one level; the limits were not saved");
            return false;
        }
        // The path is built from edited_, which has just been saved, so the limits go to the
        // system directory that is now configured.
        if (!writeLimitsFile(systemFile(paths_, edited_, LIMITS_NAME), limits_, error)) {
            showError(s_, error);
            return false;
        }
        // The list is read back so that the editor shows what the file gives. If that read fails,
        // the list in memory is kept and nothing is reported, as the write itself succeeded.
        std::string ignored;
        bool missing = false;
        if (auto back = readLimitsFile(systemFile(paths_, edited_, LIMITS_NAME), missing, ignored))
            limits_ = *back;
        limitsChanged_ = false;
        limitsMissing_ = false;
    }
    showNote(s_, "Saved.");
    return true;
}

void ConfigEditor::drawTitle() {
    const UiTheme& t = s_.theme;
    s_.draw.fillArea(1, 1, VideoMemory::COLUMNS, 1, t.barFg, t.barBg, ' ');
    s_.draw.setTextColours(t.barFg, t.barBg);
    s_.draw.writeAt(2, 1, "Zelkor configuration");
    std::string file = configHost_;
    // Keeps the end of a long path, which tells more than its start: 60 characters become three
    // dots and the last 47, 50 in all.
    if (file.size() > 50) file = "..." + file.substr(file.size() - 47);
    s_.draw.writeAt(VideoMemory::COLUMNS - static_cast<int>(file.size()), 1, file);
}

void ConfigEditor::drawMain() {
    const UiTheme& t = s_.theme;
    s_.draw.fillArea(1, 2, VideoMemory::COLUMNS, LONG_EDIT_ROW, t.deskFg, t.deskBg, 177);
    s_.draw.drawBox(38, 4, 39, 9, t.boxFg, t.boxBg, 1, "This board", true);
    const int levels = static_cast<int>(limits_.size());
    const std::string lines[] = {
        "Board  " + edited_.boardName,
        "Sysop  " + edited_.sysopName,
        "System " + edited_.systemPath,
        "First  " + edited_.firstModule,
        fmt::format("Line   COM{} at {} bps", edited_.comPort, edited_.portSpeed),
        limitsError_.empty() ? fmt::format("Levels {} in LIMITS.ZK", levels)
                             : std::string("Levels LIMITS.ZK cannot be read"),
        changed() ? "       (changes not saved yet)" : "",
    };
    s_.draw.setTextColours(t.boxFg, t.boxBg);
    // The seven lines fill rows 5 to 11. From column 40, 36 characters end at column 75, just
    // inside the box frame, so longer texts are cut.
    for (size_t i = 0; i < std::size(lines); ++i)
        s_.draw.writeAt(40, 5 + static_cast<int>(i), lines[i].substr(0, 36));
}

// True means the editor may close. Yes allows it only if the save worked, so a failed write keeps
// the edits on the screen. Cancel stays, unless the keyboard input has ended, when no further
// answer could come.
bool ConfigEditor::mayLeave() {
    if (!changed()) return true;
    switch (askYesNo(s_.draw, s_.keys, s_.theme, "Save the changes before leaving?", true)) {
    case Answer::Yes: return save();
    case Answer::No: return true;
    case Answer::Cancel: return s_.keys.ended();
    }
    return true;
}

int ConfigEditor::run() {
    // The positions count: items 0 to 6 index PAGES, 7 to 9 open the events, limits and users, 10
    // saves and 11 quits. Moving an item means changing PAGES and the numbers below as well.
    static const std::vector<std::string> ITEMS = {
        "/B/oard and sysop",   "/P/aths and files", "/M/odem and line",  "/C/allers and passwords",
        "Built-in m/e/ssages", "Message m/o/dules", "/H/otkey commands", "/T/imed events",
        "/S/ecurity levels",   "/U/sers",           "S/a/ve      F10",   "/Q/uit      Esc",
    };
    static constexpr ConfigPage PAGES[] = {
        ConfigPage::Board,    ConfigPage::Paths,          ConfigPage::Modem,  ConfigPage::Callers,
        ConfigPage::Messages, ConfigPage::MessageModules, ConfigPage::Hotkeys};
    // The function holds this, so the screen must not call it after the editor is gone.
    s_.save = [this](EditorScreen&) { save(); };
    int at = 0;
    // Set after a save so that its message or error survives the clearing at the top of the next
    // turn, and dropped again after that one turn.
    bool keepMessage = false;
    for (;;) {
        drawTitle();
        drawMain();
        if (!keepMessage) clearMessage(s_);
        keepMessage = false;
        showHelp(s_, "Enter opens   F10 or Alt-S saves   Esc leaves");
        MenuResult m = runMenu(s_.draw, s_.keys, s_.theme, 5, 4, "Main menu", ITEMS, at, isSaveKey);
        if (m.index >= 0) at = m.index;
        // The menu returns on the save key too, with the highlighted item as index. It must be
        // caught before the index is acted on, or F10 would open that item.
        if (m.index >= 0 && isSaveKey(m.key)) {
            save();
            keepMessage = true;
            continue;
        }
        if (m.index < 0 || m.index == 11) {
            if (s_.keys.ended() || mayLeave()) return 0;
            continue;
        }
        if (m.index < 7) {
            configPage(PAGES[m.index]);
        } else if (m.index == 7) {
            eventsPage();
        } else if (m.index == 8) {
            limitsPage();
        } else if (m.index == 9) {
            usersList(0);
        } else if (m.index == 10) {
            save();
            keepMessage = true;
        }
        // Once input has ended the menu could get no more keys, so the loop stops without asking
        // about changes.
        if (s_.keys.ended()) return 0;
    }
}

void ConfigEditor::configPage(ConfigPage page) {
    std::vector<FormRow> rows;
    for (const auto& f : configLayout().fields) {
        // Grouped fields are left out; those of the events group have their own form. A field
        // without a help entry is skipped as well, since the help entry is what assigns it to a
        // page.
        if (!f.group.empty()) continue;
        const FieldHelp* help = findFieldHelp(configFieldHelp(), f.name);
        if (!help || help->page != page) continue;
        for (int i = 0; i < f.count; ++i)
            rows.push_back(fieldRow(accessOf(edited_, f, i, configFieldStyle(f), configFieldHelp()),
                                    entryLabel(f, i)));
    }
    // The rows change edited_ directly. Leaving the form therefore undoes nothing: the edits wait
    // there for a save or for the question on leaving.
    PageHooks hooks;
    hooks.save = [this](EditorScreen&) { save(); };
    runForm(s_, std::string(pageTitle(page)), rows, hooks);
}

void ConfigEditor::eventsPage() {
    ListPage page;
    page.title = "Timed events";
    // The widths follow eventLine(), where "exit " and five digits make the ten columns under
    // "exit".
    page.header = fmt::format("{:>2}  {:<3} {:<6}  {:<5}  {:<14}  {:<10}  {}", "No", "on", "forced",
                              "time", "days", "exit", "last run");
    page.help = "Enter edits   Space switches on and off   F10 saves   Esc back";
    page.count = [] { return EVENT_COUNT; };
    page.line = [this](int k) { return eventLine(edited_.events[static_cast<size_t>(k)], k); };
    page.key = [this](EditorScreen&, int& at, KeyCode key) {
        if (key.ascii == 13) eventForm(at);
        // Flips the lowest flag bit and leaves the other flags of the event alone.
        if (key.ascii == ' ') edited_.events[static_cast<size_t>(at)].flags ^= 1;
        return false;
    };
    PageHooks hooks;
    hooks.save = [this](EditorScreen&) { save(); };
    runList(s_, page, 0, hooks);
}

void ConfigEditor::eventForm(int k) {
    // The layout describes the events as parallel fields with one entry per event, so taking entry
    // k of each collects event k.
    std::vector<FormRow> rows;
    for (const auto& f : configLayout().fields)
        if (f.group == "events")
            rows.push_back(fieldRow(accessOf(edited_, f, k, configFieldStyle(f), configFieldHelp()),
                                    fieldLabel(f.name)));
    PageHooks hooks;
    hooks.save = [this](EditorScreen&) { save(); };
    runForm(s_, fmt::format("Event {}", k + 1), rows, hooks);
}

void ConfigEditor::limitsPage() {
    // An unreadable file cannot be edited. As the limits are marked changed only from this page
    // and its form, save() then does not write over that file.
    if (!limitsError_.empty()) {
        showMessage(s_.draw, s_.keys, s_.theme, "Security levels",
                    {limitsError_, "The file is left as it is."});
        return;
    }
    ListPage page;
    page.title = limitsMissing_ ? "Security levels (LIMITS.ZK is new)" : "Security levels";
    page.header = fmt::format("{:>6}  {:<24}  {:<18}  {}", "level", "name", "minutes per period",
                              "KB per period");
    page.help = "Enter edits  Ins adds  Del removes  Ctrl+Up/Down moves  F10 saves  Esc back";
    page.count = [this] { return static_cast<int>(limits_.size()); };
    page.line = [this](int i) { return limitLine(limits_[static_cast<size_t>(i)]); };
    page.key = [this](EditorScreen& s, int& at, KeyCode key) {
        const size_t n = limits_.size();
        // The list may be empty, so i need not point at a level. The branches that use one check
        // it against n first.
        const size_t i = static_cast<size_t>(at);
        if (key.ascii == 13 && i < n) {
            limitForm(i);
        } else if (key.ascii == 0 && key.scan == scan::INSERT) {
            LimitRecord l;
            int32_t top = 0;
            // A new level gets the highest number plus one: 10, 50 and 100 lead to 101, and an
            // empty list starts at 0. The top is held below INT32_MAX so that adding one cannot
            // overflow.
            for (const LimitRecord& x : limits_)
                top = std::max(top, x.level);
            l.level = n == 0 ? 0 : std::min<int32_t>(top, INT32_MAX - 1) + 1;
            l.timeAllowance = 60;
            l.timePeriod = PERIOD_DAILY;
            l.kbAllowance = 1024;
            l.kbPeriod = PERIOD_DAILY;
            l.levelName = "New level";
            // Goes in just below the highlighted level, or first in an empty list. It is in the
            // list before its form opens, so leaving the form without typing still keeps it.
            const size_t place = n == 0 ? 0 : i + 1;
            limits_.insert(limits_.begin() + static_cast<std::ptrdiff_t>(place), l);
            limitsChanged_ = true;
            at = static_cast<int>(place);
            limitForm(place);
        } else if (key.ascii == 0 && key.scan == scan::DELETE && i < n) {
            if (askYesNo(s.draw, s.keys, s.theme,
                         fmt::format("Remove level {} ({})?", limits_[i].level,
                                     limits_[i].levelName.substr(0, 30))) == Answer::Yes) {
                limits_.erase(limits_.begin() + at);
                limitsChanged_ = true;
            }
        } else if (key.ascii == 0 && (key.scan == 0x8D || key.scan == 0x98) && i > 0 && i < n) {
            // The highlight moves with the level, so pressing the key again carries the same one
            // further.
            std::swap(limits_[i], limits_[i - 1]);
            --at;
            limitsChanged_ = true;
        } else if (key.ascii == 0 && (key.scan == 0x91 || key.scan == 0xA0) && i + 1 < n) {
            // The test is written i + 1 < n because n is unsigned, and n - 1 would wrap to a huge
            // number for an empty list.
            std::swap(limits_[i], limits_[i + 1]);
            ++at;
            limitsChanged_ = true;
        }
        return false;
    };
    PageHooks hooks;
    hooks.save = [this](EditorScreen&) { save(); };
    runList(s_, page, 0, hooks);
}

void ConfigEditor::limitForm(size_t i) {
    // The form works on a copy, which goes back into limits_ only if its encoding differs. Opening
    // a level just to look at it thus does not mark the limits as changed.
    LimitRecord copy = limits_[i];
    std::vector<FormRow> rows = recordRows(copy, limitLayout(), limitFieldHelp());
    for (FormRow& r : rows)
        if (r.label == "Level name")
            // Only 80 characters of the name are used; more is never typed,
            // and a longer name stays whole unless it is changed.
            r.edit = [&copy](EditorScreen& s, ValuePlace, std::optional<KeyCode> first) {
                std::string t = copy.levelName;
                // The key that started the edit is put back, so that the field editor receives it
                // as its first input.
                if (first) s.keys.unread(*first);
                if (editField(s.draw, s.keys, 1, LONG_EDIT_ROW, static_cast<int>(LEVEL_NAME_USED),
                              s.theme.field, t)
                        .stored &&
                    t != copy.levelName.substr(0, LEVEL_NAME_USED))
                    copy.levelName = t;
            };
    PageHooks hooks;
    hooks.save = [this, &copy, i](EditorScreen&) {
        // The copy has to be stored before save() runs, because save() writes limits_ and knows
        // nothing of an open form.
        if (encodeLimitRecord(copy) != encodeLimitRecord(limits_[i])) {
            limits_[i] = copy;
            limitsChanged_ = true;
        }
        save();
    };
    runForm(s_, fmt::format("Security level {}", copy.level), rows, hooks);
    // Catches edits made without F10. They are kept in memory here and reach the file with the
    // next save.
    if (encodeLimitRecord(copy) != encodeLimitRecord(limits_[i])) {
        limits_[i] = copy;
        limitsChanged_ = true;
    }
}

std::string ConfigEditor::userFile() const {
    return withBackslash(edited_.systemPath) + USER_FILE_NAME;
}

// n counts from 1, and 0 asks for the list alone. The file is read first only to see that it can
// be, so that a failure shows one message and stops. When the form for user n cannot be opened,
// the list follows; when it was shown and left, the run is over. The exit code is 0 on every path.
int ConfigEditor::runUsers(int64_t n) {
    drawTitle();
    std::string error;
    if (!readUserRecords(paths_, edited_, error)) {
        showMessage(s_.draw, s_.keys, s_.theme, "Users", {error});
        return 0;
    }
    if (n > 0) {
        if (userForm(n - 1)) return 0;
        if (s_.keys.ended()) return 0;
    }
    usersList(n > 0 ? n - 1 : 0);
    return 0;
}

void ConfigEditor::usersList(int64_t start) {
    std::string error;
    auto users = readUserRecords(paths_, edited_, error);
    if (!users) {
        showMessage(s_.draw, s_.keys, s_.theme, "Users", {error});
        return;
    }
    ListPage page;
    page.title = "Users (" + userFile() + ")";
    page.header = fmt::format("{:>5}  {:<28}  {:>5}  {:<20}  {}", "No", "name", "level",
                              "address or city", "last call");
    page.help = "Enter opens   / or F3 finds a name   PgUp PgDn pages   Esc back";
    // These functions hold references to local variables, which is sound because runList()
    // finishes before they go out of scope.
    page.count = [&] { return static_cast<int>(users->size()); };
    page.line = [&](int i) { return userLine((*users)[static_cast<size_t>(i)], i); };
    page.key = [&](EditorScreen& s, int& at, KeyCode key) {
        if (key.ascii == 13 && at < static_cast<int>(users->size())) {
            userForm(at);
            std::string err;
            // Read again after the form so that the list shows what was saved, and calls the node
            // recorded meanwhile. If the read fails the older list stays.
            if (auto again = readUserRecords(paths_, edited_, err)) *users = *again;
        } else if (key.ascii == '/' || (key.ascii == 0 && key.scan == scan::F1 + 2)) {
            auto wanted =
                askLine(s.draw, s.keys, s.theme, "Find", "A name containing:", lastSearch_, 40);
            if (!wanted || trimBlanks(*wanted).empty()) return false;
            lastSearch_ = trimBlanks(*wanted);
            const int count = static_cast<int>(users->size());
            // The search begins below the highlighted row and wraps round. With five users and row
            // 3 highlighted it looks at 4, 0, 1, 2 and lastly 3 itself, so repeating a search
            // steps through the matches. An empty list skips the loop, and with it the division by
            // zero.
            for (int step = 1; step <= count; ++step) {
                const int i = (at + step) % count;
                if (containsIgnoringCase((*users)[static_cast<size_t>(i)].name, lastSearch_)) {
                    at = i;
                    return false;
                }
            }
            showError(s, "No name contains \"" + lastSearch_ + "\"");
        }
        return false;
    };
    runList(s_, page, static_cast<int>(start));
}

// index counts from 0. False means that the form could not be shown, because the file is
// unreadable or has no such record; true means it was shown and left, whether or not anything was
// saved. runUsers() relies on the difference.
bool ConfigEditor::userForm(int64_t index) {
    std::string error;
    auto users = readUserRecords(paths_, edited_, error);
    if (!users) {
        showMessage(s_.draw, s_.keys, s_.theme, "Users", {error});
        return false;
    }
    if (index < 0 || index >= static_cast<int64_t>(users->size())) {
        showMessage(s_.draw, s_.keys, s_.theme, "Users",
                    {fmt::format("{} has no record {}; it holds {}.", userFile(), index + 1,
                                 users->size())});
        return false;
    }
    // before stays as read and after takes the edits; the difference between them is what gets
    // saved. A new password is kept apart in newPassword until then.
    UserRecord before = (*users)[static_cast<size_t>(index)];
    UserRecord after = before;
    std::optional<std::string> newPassword;

    std::vector<FormRow> rows;
    for (const auto& f : userLayout().fields) {
        if (f.name == "password") {
            FormRow row;
            row.label = "Password";
            row.help = std::string(findFieldHelp(userFieldHelp(), "password")->help);
            // The row tells only whether a password is there and does not display it.
            row.value = [&] {
                if (newPassword) return std::string("(new, not saved yet)");
                return std::string(after.password.empty() ? "(none)" : "(set)");
            };
            row.edit = [&](EditorScreen& s, ValuePlace, std::optional<KeyCode>) {
                auto first = askSecret(s.draw, s.keys, s.theme, "Password",
                                       "New password:", static_cast<int>(PASSWORD_FIELD));
                if (!first) return;
                // The empty check further down is still needed, since a minimum length of 0 lets
                // an empty entry past this one.
                if (first->size() < edited_.minPasswordLength) {
                    showError(s, fmt::format("A password has at least {} characters",
                                             edited_.minPasswordLength));
                    return;
                }
                if (first->empty()) {
                    showError(s, "A password cannot be empty");
                    return;
                }
                auto again =
                    askSecret(s.draw, s.keys, s.theme, "Password",
                              "The same password again:", static_cast<int>(PASSWORD_FIELD));
                if (!again) return;
                if (*again != *first) {
                    showError(s, "The two passwords differ; nothing was changed");
                    return;
                }
                newPassword = *first;
                showNote(s, "The new password is stored when the user is saved (F10)");
            };
            rows.push_back(row);
            continue;
        }
        rows.push_back(
            fieldRow(accessOf(after, f, 0, FieldStyle{}, userFieldHelp()), fieldLabel(f.name)));
    }
    auto userChanged = [&] {
        return newPassword || encodeUserRecord(before) != encodeUserRecord(after);
    };
    auto saveUser = [&](EditorScreen& s) {
        if (!userChanged()) {
            showNote(s, "Nothing to save.");
            return true;
        }
        std::string err;
        UserRecord now;
        // On failure before, after and newPassword are left as they are, so the same edits can be
        // tried again.
        if (!saveUserChanges(paths_, edited_, index, before, after, newPassword, now, err)) {
            showError(s, err);
            return false;
        }
        // Both copies take the stored record, so later edits are compared with what the file
        // holds. Clearing the password keeps it from being set again and lets userChanged() return
        // false.
        before = now;
        after = now;
        newPassword.reset();
        showNote(s, fmt::format("Saved record {} of {}", index + 1, userFile()));
        return true;
    };
    PageHooks hooks;
    hooks.save = [&](EditorScreen& s) { saveUser(s); };
    // The form opens again after Cancel or a failed save with the edits still in place. No simply
    // returns, and the edits vanish with the local copies. When input has ended the loop must
    // stop, as no answer could be given.
    for (;;) {
        runForm(s_, fmt::format("User {}: {}", index + 1, before.name.substr(0, 40)), rows, hooks);
        if (!userChanged() || s_.keys.ended()) return true;
        switch (askYesNo(s_.draw, s_.keys, s_.theme, "Save the changes to this user?", true)) {
        case Answer::Yes:
            if (saveUser(s_)) return true;
            break;
        case Answer::No: return true;
        case Answer::Cancel:
            if (s_.keys.ended()) return true;
            break;
        }
    }
}

} // namespace zk
