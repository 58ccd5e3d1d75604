#pragma once

// The full-screen configuration, limits, events and user editor.

#include <optional>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/log_sink.h"
#include "common/user_record.h"
#include "platform/dos_path.h"
#include "tools/zkconfig/field_help.h"
#include "tools/zkconfig/screen_form.h"

namespace zk {

class ConfigEditor {
  public:
    // configHost: the configuration file's host path.
    ConfigEditor(EditorScreen& screen, const DosPaths& paths, std::string configHost);

    // Reads the files; false (and why) when the configuration cannot be read.
    bool load(std::string& error);
    // The main menu until the sysop leaves; the program's exit code.
    int run();
    // The user editor: record n (from 1), or the list for 0.
    int runUsers(int64_t n);

    // Saves the configuration and the limits where they changed; false
    // with the reason shown when a file could not be written.
    bool save();
    bool changed() const;

    const ConfigRecord& config() const { return edited_; }
    ConfigRecord& editedConfig() { return edited_; }
    std::vector<LimitRecord>& limits() { return limits_; }

  private:
    void drawTitle();
    void drawMain();
    // Asks about unsaved changes; true when the program may end.
    bool mayLeave();
    void configPage(ConfigPage page);
    void eventsPage();
    void eventForm(int k);
    void limitsPage();
    void limitForm(size_t i);
    void usersList(int64_t start);
    // The record at index (from 0); false when there is none.
    bool userForm(int64_t index);
    std::string userFile() const;

    EditorScreen& s_;
    const DosPaths& paths_;
    std::string configHost_;
    ConfigRecord original_, edited_;
    std::vector<LimitRecord> limits_;
    bool limitsChanged_ = false;
    bool limitsMissing_ = false;
    std::string limitsError_;
    std::string lastSearch_;
    RecordingLog log_;
};

// The user record at index (from 0) with `change` applied under one
// exclusive lock of USERS.ZK; false when the file holds no such record.
// Errors of the file come back as the text in error.
bool changeUserRecord(const DosPaths& paths, const ConfigRecord& config, int64_t index,
                      const std::function<void(UserRecord&)>& change, std::string& error);
// The sysop's edit of record index (from 0) saved: the fields that differ
// between before and after, and a new password (hashed as the node hashes
// it), laid over the record as the file holds it now, in one locked
// read-modify-write; so a node saving the same user meanwhile keeps its
// fields. now is the record as written.
bool saveUserChanges(const DosPaths& paths, const ConfigRecord& config, int64_t index,
                     const UserRecord& before, const UserRecord& after,
                     const std::optional<std::string>& newPassword, UserRecord& now,
                     std::string& error);
// Every whole record of USERS.ZK; nothing (and why) when it cannot be read.
std::optional<std::vector<UserRecord>>
readUserRecords(const DosPaths& paths, const ConfigRecord& config, std::string& error);

} // namespace zk
