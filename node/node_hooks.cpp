/*
 * Answers what the output path, the script language and the user data icon ask of the node, mostly
 * by passing each request on to the part that owns the state. Both classes hold only a reference
 * to the node, so what they read or change is the node's live state. Where one setting is kept in
 * several places, as with the caller's terminal or the minutes left, the methods here update them
 * together.
 */
#include "node/node_hooks.h"

#include "comm/output.h"
#include "node/node.h"
#include "script/expansion.h"
#include "script/loaders.h"
#include "script/variable_store.h"
#include "users/limits.h"

namespace zk {

void NodeHooks::advanceSessionClock() {
    node_.tickSessionClock();
}

void NodeHooks::refreshStatusLine() {
    Node& n = node_;
    if (!n.cycle_.sessionRunning) return;
    // The zk:: prefix picks the free function; without it the name would find this member, which
    // takes no arguments.
    zk::refreshStatusLine(n.status_, n.video_, n.minutesLeft(), slotText(n.store_, BuiltIn::NA),
                          slotText(n.store_, BuiltIn::SE));
}

int32_t NodeHooks::minutesLeft() {
    return node_.minutesLeft();
}

int NodeHooks::limitingEvent() {
    return node_.events_.eventNumber;
}

std::string NodeHooks::expandAttributedText(const std::string& text, char separator) {
    return zk::expandAttributedText(*node_.script_, text, separator);
}

void NodeHooks::callModule(const std::string& name) {
    node_.flow_->runModuleNested(name);
}

// The sysop's programs come with their own part of the node; until then a
// request is refused plainly on the sysop's screen and in the log.
void NodeHooks::runHotkeyCommand(const std::string& command) {
    node_.log_.writeLog("Hotkey programs are not available yet: " + command);
}
void NodeHooks::runConfigEditor() {
    node_.log_.writeLog("The configuration editor is not available yet");
}
void NodeHooks::runUserEditor() {
    node_.log_.writeLog("The user editor is not available yet");
}
void NodeHooks::runDesigner() {
    node_.log_.writeLog("The module designer is not available yet");
}
void NodeHooks::runDosShell() {
    node_.log_.writeLog("The DOS shell is not available yet");
}

bool NodeHooks::localKeyWaiting() {
    return node_.keyboard_->keyPressed();
}
void NodeHooks::discardLocalKeys() {
    node_.keyboard_->discardKeys();
}

bool NodeHooks::inputWaiting() {
    // The port is tested first, so a closed one is not asked for data. A key at the local keyboard
    // counts as input too.
    return (node_.portOpen_ && fossilDataReady(node_.link_)) || node_.keyboard_->keyPressed();
}

CursorPosition NodeHooks::localCursor() {
    return {node_.window_.whereX(), node_.window_.whereY()};
}

std::string NodeHooks::programDirectory() {
    return node_.state_.programDir;
}

uint8_t NodeUserIconHost::callerEmulation() {
    return node_.cycle_.callerEmulation;
}

void NodeUserIconHost::setCallerEmulation(uint8_t terminal) {
    node_.cycle_.callerEmulation = terminal;
    // Value 2 means Avatar, and any other value turns it off, so the flag cannot stay on from an
    // earlier setting.
    zk::setAvatarOn(node_.avatar_, terminal == 2);
    loadEmulationValue(node_.store_, terminal);
}

void NodeUserIconHost::setPasswordFailed() {
    node_.cycle_.passwordFailed = true;
}

void NodeUserIconHost::refreshStatusLine() {
    // The flag is raised before the call. Outside a running session the call returns without
    // drawing.
    node_.status_.forceStatusRefresh = true;
    node_.nodeHooks_->refreshStatusLine();
}

void NodeUserIconHost::limitTimeForEvents(bool announce) {
    Node& n = node_;
    // A cut made before is given back first: worked out again, the event is
    // found again (its warnings stay those of the event) and its minutes are
    // taken once.
    n.minutesLeft() += n.events_.eventTakenMinutes;
    // With 30 minutes left and 10 taken, the event is worked out again from 40, and those 10
    // cannot be given back a second time.
    n.events_.eventTakenMinutes = 0;
    bool cut =
        zk::limitTimeForEvents(n.events_, n.config_.config.events, n.clock_.now(), n.minutesLeft());
    // Loaded whether or not a cut was made, since giving minutes back may have changed the count
    // too.
    loadTimeLeft(n.store_, n.minutesLeft());
    if (announce && cut) {
        n.flow_->showBuiltInMessage(MSG_EVENT_AT_LOGON);
        zk::outString(*n.outputPath_, "\r\n");
        n.pauseMs(2000);
    }
}

// Returns a reference, so an assignment by the caller changes the node's own count.
int32_t& NodeUserIconHost::eventTakenMinutes() {
    return node_.events_.eventTakenMinutes;
}

} // namespace zk
