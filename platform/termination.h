#pragma once

namespace zk {

// SIGTERM, SIGINT and SIGHUP ask the node to end as the sysop's Alt-X would
// (a caller on line is hung up and saved first). The handlers only set a
// flag; the node looks at it at its safe points. Installed once by main,
// before the terminal is put in raw mode, so that the terminal's own
// handlers restore it and then pass the signal on here.
void installTerminationHandlers();
bool terminationRequested();
// Tests: as if a signal had come.
void requestTermination();
void clearTerminationRequest();

} // namespace zk
