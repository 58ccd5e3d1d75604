#pragma once

// The file icon's data files (operations 11 to 16): a module opens a file
// into one of 50 slots and reads or writes lines (text access) or records
// described by a format file (binary access) at the slot's position.
//
// Every read or write opens the file, works and closes it again. A write
// holds an exclusive lock for its whole length, so two nodes writing one
// file take turns and neither loses a line; a text write builds the new
// file beside the old one and renames it over, so a node killed at any
// moment leaves the old or the new file whole.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/format_record.h"
#include "engine/icon_record.h"
#include "platform/dos_file.h"

namespace zk {

struct FileIconParts;

// Outcome codes of the data files besides the DOS errors.
constexpr int OUTCOME_NO_FREE_SLOT = 1;
constexpr int OUTCOME_NO_LINE = 100; // also a record read that met the end of the file
constexpr int OUTCOME_SLOT_NOT_OPEN = 103;
// DOS's "seek error": a binary access at a negative position.
constexpr int OUTCOME_SEEK_ERROR = 25;

// Attempts at creating the work file, and at renaming it over the data file.
constexpr int WORK_FILE_ATTEMPTS = 1000;
// A text read takes at most this many bytes of its line.
constexpr size_t TEXT_LINE_READ = 255;
// Line ends are looked for in blocks of this many bytes.
constexpr size_t LINE_SCAN_BLOCK = 64 * 1024;
// A format file describes at most this many fields; the rest is not read.
constexpr size_t MAX_FORMAT_FIELDS = 4096;

// Bytes a field takes in the data file; 0 for one that is skipped (an
// integer of a size other than 1, 2 or 4, an unknown type).
size_t fieldWidth(const FormatRecord& field);
// The text a field's bytes (fieldWidth of them) stand for: the string cut
// to the field's size, the character, the decimal number, or the real with
// three decimals (" 12.500").
std::string decodeField(const FormatRecord& field, std::span<const uint8_t> bytes);
// The field's bytes for a value: the string cut to the size and zero-padded,
// the first character (0 for none), the value as a signed 32-bit integer in
// the field's size, or as a real (0 for a text that is not a number).
std::vector<uint8_t> encodeField(const FormatRecord& field, std::string_view value);

// Where line `position` (0 = the first) of a text starts: after the
// position-th carriage return and a line feed right after it. found is
// false when the text has fewer line ends; offset is then its size.
struct LineStart {
    bool found = false;
    uint64_t offset = 0;
};
LineStart findLineStart(DosFile& file, uint64_t size, int32_t position, const std::string& name);

// The work file of node n's text writes, made beside the data file:
// "TXTFILE" + n + ".TMP", so two nodes never share one.
std::string workFileName(int nodeNumber);

// Writes line over line `position` of the open, locked data file (or
// appends it when the file has fewer lines), through the work file at
// workHost that is then renamed over dataHost. The line gets CR LF; a last
// line without one is ended first. 0 or the DOS error that kept the data
// file as it was.
[[nodiscard]] int replaceTextLine(FileUtil& files, DosFile& data, const std::string& dataHost,
                                  const std::string& name, const std::string& workHost,
                                  int32_t position, std::string_view line);

// Operations 11 to 16 of the file icon (n: the icon's number).
void runDataFileOperation(FileIconParts& parts, const IconRecord& icon, int n);

} // namespace zk
