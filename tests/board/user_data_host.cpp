/*
 * Serves the user data icon's requests by passing them to the engine: text and colours go to the
 * flow's output path, line input goes to its key reader, and questions about the call are answered
 * from the output state and the link. The status line and the event limit go through callbacks in
 * the session, which may be empty. Registration ties the icon's run to the flow's handler table.
 */
#include "tests/board/user_data_host.h"

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"

namespace zk {

namespace {

uint8_t colourByte(int colour) {
    // Keeps the low eight bits, so 263 becomes 7; no range is checked.
    return static_cast<uint8_t>(colour);
}

} // namespace

void EngineUserDataHost::outString(std::string_view text) {
    // The zk:: is needed here and in the calls below: inside the class the bare name finds the
    // member, which hides the free function.
    zk::outString(out(), text);
}

void EngineUserDataHost::outAttributed(std::string_view attributed) {
    zk::outAttributed(out(), attributed, false);
}

void EngineUserDataHost::outForeground(int colour) {
    zk::outForeground(out(), colourByte(colour));
}

void EngineUserDataHost::outBackground(int colour) {
    zk::outBackground(out(), colourByte(colour));
}

int EngineUserDataHost::localColumn() {
    return out().console.cursorColumn();
}

void EngineUserDataHost::setAvatarOn(bool on) {
    zk::setAvatarOn(out().avatar, on);
}

void EngineUserDataHost::readTextLine(std::string& text, std::string_view mask, int maxLength,
                                      int fore, int back, bool capitalise) {
    zk::readTextLine(flow_.keys(), text, mask, maxLength, colourByte(fore), colourByte(back),
                     capitalise);
}

void EngineUserDataHost::readNameLine(std::string& text, std::string_view mask, int maxLength,
                                      int fore, int back, bool capitalise) {
    zk::readNameLine(flow_.keys(), text, mask, maxLength, colourByte(fore), colourByte(back),
                     capitalise);
}

void EngineUserDataHost::readNumberLine(std::string& text, std::string_view mask, int maxLength,
                                        int fore, int back) {
    zk::readNumberLine(flow_.keys(), text, mask, maxLength, colourByte(fore), colourByte(back));
}

void EngineUserDataHost::readDateLine(std::string& text, std::string_view mask, int maxLength,
                                      int fore, int back) {
    zk::readDateLine(flow_.keys(), text, mask, maxLength, colourByte(fore), colourByte(back));
}

bool EngineUserDataHost::sessionEnd() {
    return out().state.sessionEnd != 0;
}

bool EngineUserDataHost::callerPresent() {
    // A local session counts as present without the link being asked.
    return (out().state.ioMode & IO_REMOTE) == 0 || fossilCarrier(out().link);
}

bool EngineUserDataHost::watchedCarrierLost() {
    // Not the opposite of callerPresent: for a remote caller whose carrier has dropped while
    // carrierWatch is 0, both return false.
    return out().state.carrierWatch != 0 && !fossilCarrier(out().link);
}

void EngineUserDataHost::refreshStatusLine() {
    // Calling an empty std::function throws, hence the test; the output path's own hook is the
    // fallback.
    if (session_.refreshStatusLine)
        session_.refreshStatusLine();
    else
        out().hooks.refreshStatusLine();
}

void EngineUserDataHost::limitTimeForEvents(bool announce) {
    if (session_.limitTimeForEvents) session_.limitTimeForEvents(announce);
}

void registerUserDataIcon(Flow& flow, UserDataIcon& run) {
    // Both objects are captured by reference. The icon is looked up by its number at each call, so
    // it comes from the state current at that moment.
    flow.setHandler(ICON_USER_DATA, [&flow, &run](int n) {
        return runUserDataIcon(run, flow.state().icons[static_cast<size_t>(n)]);
    });
}

} // namespace zk
