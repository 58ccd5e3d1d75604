#pragma once

// Text and ANSI screen files shown to the caller: paged with the "More"
// prompt, cut short by a key, and with the 4-character macro codes written
// into the file filled in on the screen where they stood once the rest of
// their line has been drawn, so that codes can sit inside ANSI pictures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_context.h"

namespace zk {

class DosPaths;
class KeyInput;
class ModuleFiles;
struct OutputPath;

// Codes that can wait at once; further codes on the same line are blanked
// but not drawn (a file with a code every few bytes and no line end would
// otherwise make every character redraw an ever longer list).
constexpr size_t MAX_PENDING_CODES = 25;
// The file is read in blocks of this size; the end-of-block pause depends
// on it.
constexpr size_t TEXT_BLOCK_SIZE = 4000;
constexpr size_t PENDING_VALUE_CAPACITY = 40;

// One macro value waiting to be drawn.
struct PendingCode {
    uint16_t col = 0;
    uint16_t row = 0;
    uint16_t fore = 0;
    uint16_t back = 0;
    std::string valueText;
};

struct TextDisplayContext {
    ScriptContext& script;
    OutputPath& out;
    // The module stream's files: the text-file directory and the current
    // packed module file. The text file gets a stream of its own.
    ModuleFiles& files;
    const DosPaths& paths;
    KeyInput& keys;
};

// What showTextFile did, for the tests and the log.
struct TextFileResult {
    int pauses = 0;
    bool stopped = false; // cut short by a key
    bool quit = false;    // "N" at a pause
    bool ended = false;   // left because the session must end
};

// Shows a text file of the text-file directory, or an entry of the current
// packed module file (a missing entry is fatal, as for the module stream).
// pageLength 0 pages nothing.
TextFileResult showTextFile(TextDisplayContext& ctx, std::string_view name, bool abortable,
                            int pageLength, bool inPacked);

// The paging prompt: the configured "More" message (or its module) without
// a line break before it, then keys until Enter, "Y", "N" or "A"; the answer
// upper-cased, Enter (and a key that cannot come) as "Y". The prompt line is
// cleared afterwards.
uint8_t morePrompt(TextDisplayContext& ctx);

} // namespace zk
