/*
 * Carries out the six data-file operations of the file icon: open, close, read, write, seek and
 * tell. A slot keeps a name, a host path and a position between icons but no open file, so each
 * read or write opens the file anew, locks it and lets it go at the end. The position is a byte
 * offset for binary transfers and a count of lines to skip for text ones. Binary transfers follow
 * the records of a format file and work in place, while a text write builds a complete new file
 * and renames it over the old one. An open has to come before a read or write, because it claims
 * the slot and puts its number into the icon's variable, where the later operations look it up.
 */
#include "icons/file_icon_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "common/block_io.h"
#include "common/stops.h"
#include "common/strings.h"
#include "icons/file_icon.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "script/expansion.h"
#include "script/number.h"
#include "script/real48.h"
#include "script/variables.h"

namespace zk {

namespace {

constexpr uint8_t CR = '\r';
// scanToLine hands this out by address as a one-byte block, so it has to stay an object with
// storage.
constexpr uint8_t LF = '\n';
// Blocks the text write copies the data file in.
constexpr size_t COPY_BLOCK = 64 * 1024;

// Goes from the last byte down, so the first byte ends up lowest: 34 12 (hex) gives 0x1234. Four
// bytes is the most the result can hold.
uint32_t littleEndian(std::span<const uint8_t> b) {
    uint32_t v = 0;
    for (size_t i = b.size(); i-- > 0;)
        v = v << 8 | b[i];
    return v;
}

// Slot positions are signed 32-bit, so an offset beyond 2147483647 stays at that value instead of
// turning negative, which the binary transfers would refuse.
int32_t clampPosition(uint64_t offset) {
    return offset > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(offset);
}

// A view without a copy: the string must outlive the use of the span.
std::span<const uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The directory a host file sits in, following a link to the file itself,
// so the work file is made on the same file system as the file it replaces.
std::string realFile(const std::string& host) {
    // With a null second argument realpath allocates the result itself, hence the free below. When
    // it fails, the name is used as it came.
    char* real = ::realpath(host.c_str(), nullptr);
    if (!real) return host;
    std::string out(real);
    std::free(real);
    return out;
}

// "/a/b" gives "/a", and a bare "b" gives ".". For "/b" the part before the slash would be empty,
// so the root is returned by itself.
std::string directoryOf(const std::string& host) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

// The slot a data-file operation names through the icon's variable.
int slotNumber(FileIconParts& parts, const IconRecord& icon) {
    std::string text = readVariable(parts.script, icon.varName, icon.separatorChar());
    // Text that is no number counts as 0, which slotInRange turns away because slots are numbered
    // from 1.
    return readInt32(trimBlanks(text)).value_or(0);
}

// Tells only whether the number is valid; the slot may be unused. Close, seek and tell are content
// with that, while read and write go through openSlot.
DataFileSlot* slotInRange(FileIconParts& parts, const IconRecord& icon) {
    int n = slotNumber(parts, icon);
    if (n < 1 || n > DATA_FILE_SLOTS) return nullptr;
    return &parts.state.slots[static_cast<size_t>(n)];
}

// On nullptr the outcome is already set, so the caller has nothing left to do but skip its work.
DataFileSlot* openSlot(FileIconParts& parts, const IconRecord& icon) {
    DataFileSlot* slot = slotInRange(parts, icon);
    if (!slot || !slot->inUse) {
        setOutcome(parts.script, OUTCOME_SLOT_NOT_OPEN);
        return nullptr;
    }
    return slot;
}

// Opens the slot's file and locks it. A text write renames a new file over
// the old one, so a node that waited for the lock may hold a file that is
// no longer there: it opens the name again until the file it locked is the
// one the name leads to.
int openDataFile(FileIconParts& parts, const DataFileSlot& slot, bool forWrite, DosFile& file) {
    const ResolvedPath path{slot.host, true, true};
    int rc = DOS_SHARING_VIOLATION;
    for (int attempt = 0; attempt < WORK_FILE_ATTEMPTS; ++attempt) {
        parts.files.waitAccessible(forWrite ? 'W' : 'R', slot.host);
        rc = openRegular(file, path, forWrite ? OpenMode::ReadWrite : OpenMode::Read);
        if (rc != DOS_OK) return rc;
        rc = file.lock(forWrite ? LockKind::Exclusive : LockKind::Shared);
        if (rc != DOS_OK) {
            file.closeQuietly();
            return rc;
        }
        // The check has to follow the lock: made earlier, a rename could still slip in between.
        // Equal device and inode numbers mean that the name still leads to the file held.
        struct stat held, named;
        if (::fstat(file.fd(), &held) == 0 && ::stat(slot.host.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return DOS_OK;
        file.closeQuietly();
        // This is what the caller gets when the name led elsewhere on every attempt.
        rc = DOS_SHARING_VIOLATION;
    }
    return rc;
}

// The format file's records, from the definition directory or the packed
// module file. A missing one stops the node.
std::vector<FormatRecord> readFormatFile(FileIconParts& parts, const IconRecord& icon, int n) {
    // As for every icon: the packed file only when a module came from one.
    const bool inPacked =
        icon.option(OPT_IN_PACKED) && !parts.moduleFiles.currentPackedFile.empty();
    if (!parts.moduleFiles.containerFileExists(icon.text, inPacked, DIR_DEFINITION))
        fatalStop("Module - " + parts.moduleName + ", Icon - " + intToStr(n) +
                  " - File not found - " + icon.text);
    std::vector<FormatRecord> fields;
    if (parts.moduleFiles.openStream(icon.text, inPacked, DIR_DEFINITION)) {
        // Reading ends at the field limit, at the end of the stream or at a record that is cut
        // short, which is dropped.
        std::array<uint8_t, FORMAT_RECORD_SIZE> rec{};
        while (fields.size() < MAX_FORMAT_FIELDS && !parts.moduleFiles.streamAtEnd()) {
            if (parts.moduleFiles.streamRead(rec) != rec.size()) break;
            fields.push_back(decodeFormatRecord(rec));
        }
    }
    parts.moduleFiles.closeStream();
    return fields;
}

// A write error may show only at the close, so the binary write checks it before it reports
// success.
void closeWritten(DosFile& file, const std::string& name) {
    int rc = file.close();
    if (rc != DOS_OK) runtimeFault(rc, "closing " + name);
}

void openFile(FileIconParts& parts, const IconRecord& icon) {
    // The search starts at 1, and the bound is tested before the slot is looked at, so the index
    // stays in range. When all slots are taken, the icon's variable keeps its value.
    size_t free = 1;
    while (free <= DATA_FILE_SLOTS && parts.state.slots[free].inUse)
        ++free;
    if (free > DATA_FILE_SLOTS) {
        setOutcome(parts.script, OUTCOME_NO_FREE_SLOT);
        return;
    }
    const char sep = icon.separatorChar();
    const std::string name = expandText(parts.script, icon.text, sep);
    const ResolvedPath path = parts.paths.resolve(name);
    int rc = path.validDrive ? DOS_OK : DOS_INVALID_DRIVE;
    // A missing file is created and closed again at once, so the open itself reports a name that
    // cannot be made. An existing file is not opened here.
    if (rc == DOS_OK && hostFileKind(path.host) == FileKind::Missing) {
        // Never truncating: another node may make the same file just now.
        DosFile made;
        rc = openResolved(made, path, OpenMode::ReadWriteCreate);
        if (rc == DOS_OK) rc = made.close();
    }
    if (rc != DOS_OK) {
        // 0 is never a valid slot, so a later read or write through this variable ends with the
        // slot-not-open outcome.
        assignVariable(parts.script, icon.varName, sep, "0");
        setOutcome(parts.script, rc);
        return;
    }
    DataFileSlot& slot = parts.state.slots[free];
    slot = DataFileSlot{true, name, path.host, 0};
    assignVariable(parts.script, icon.varName, sep, intToStr(static_cast<int32_t>(free)));
    setOutcome(parts.script, DOS_OK);
}

void readBinary(FileIconParts& parts, const IconRecord& icon, int n, DataFileSlot& slot) {
    // Has to come before the cast to unsigned below, which would turn a negative position into a
    // huge offset.
    if (slot.position < 0) {
        setOutcome(parts.script, OUTCOME_SEEK_ERROR);
        return;
    }
    DosFile data;
    int rc = openDataFile(parts, slot, false, data);
    if (rc != DOS_OK) {
        setOutcome(parts.script, rc);
        return;
    }
    const std::vector<FormatRecord> fields = readFormatFile(parts, icon, n);
    uint64_t offset = static_cast<uint64_t>(slot.position);
    int status = DOS_OK;
    std::vector<uint8_t> buf;
    for (const FormatRecord& f : fields) {
        const size_t width = fieldWidth(f);
        // A field of unknown type or unsupported size takes no bytes from the file and leaves its
        // variable alone.
        if (width == 0) continue;
        buf.assign(width, 0);
        const size_t got = readBlockChecked(data, offset, buf, slot.name);
        // A partial read counts too. With two 20-byte fields and a 30-byte file, the first
        // variable is set, the second is not, and the position ends at 30.
        offset += got;
        // The end of the file: what the variables hold stays.
        if (got < width) {
            status = OUTCOME_NO_LINE;
            break;
        }
        assignVariable(parts.script, f.varCode, icon.separatorChar(), decodeField(f, buf));
    }
    data.closeQuietly();
    setOutcome(parts.script, status);
    slot.position = clampPosition(offset);
}

void writeBinary(FileIconParts& parts, const IconRecord& icon, int n, DataFileSlot& slot) {
    if (slot.position < 0) {
        setOutcome(parts.script, OUTCOME_SEEK_ERROR);
        return;
    }
    DosFile data;
    int rc = openDataFile(parts, slot, true, data);
    if (rc != DOS_OK) {
        setOutcome(parts.script, rc);
        return;
    }
    const std::vector<FormatRecord> fields = readFormatFile(parts, icon, n);
    uint64_t offset = static_cast<uint64_t>(slot.position);
    for (const FormatRecord& f : fields) {
        if (fieldWidth(f) == 0) continue;
        const std::string value = expandText(parts.script, f.varCode, icon.separatorChar());
        const std::vector<uint8_t> bytes = encodeField(f, value);
        // Only the bytes of the fields are overwritten; the rest of the file stays as it is, so no
        // work file is needed here.
        writeBlockChecked(data, offset, bytes, slot.name);
        offset += bytes.size();
    }
    closeWritten(data, slot.name);
    setOutcome(parts.script, DOS_OK);
    slot.position = clampPosition(offset);
}

void readText(FileIconParts& parts, const IconRecord& icon, DataFileSlot& slot) {
    DosFile data;
    int rc = openDataFile(parts, slot, false, data);
    if (rc != DOS_OK) {
        setOutcome(parts.script, rc);
        return;
    }
    uint64_t size = 0;
    rc = data.size(size);
    if (rc != DOS_OK) runtimeFault(rc, "reading the size of " + slot.name);
    // The position counts lines, not bytes, so each read scans from the start of the file and gets
    // slower the further down the line is.
    LineStart at = findLineStart(data, size, slot.position, slot.name);
    // A line starts at the end only after a last line end: there is none.
    if (!at.found || at.offset >= size) {
        data.closeQuietly();
        setOutcome(parts.script, OUTCOME_NO_LINE);
        return;
    }
    // At most this many bytes of a line are read. A longer line is cut, yet the next read still
    // starts at the following line, because the position counts line ends.
    std::array<uint8_t, TEXT_LINE_READ> buf{};
    const size_t got = readBlockChecked(data, at.offset, buf, slot.name);
    data.closeQuietly();
    const auto end = std::find(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got), CR);
    const std::string line(buf.begin(), end);
    slot.position = slot.position < INT32_MAX ? slot.position + 1 : INT32_MAX;
    // The variable to fill is named by the first four characters of the icon's text; a shorter
    // text is taken whole.
    assignVariable(parts.script, icon.text.substr(0, 4), icon.separatorChar(), line);
    setOutcome(parts.script, DOS_OK);
}

void writeText(FileIconParts& parts, const IconRecord& icon, DataFileSlot& slot) {
    DosFile data;
    int rc = openDataFile(parts, slot, true, data);
    if (rc != DOS_OK) {
        setOutcome(parts.script, rc);
        return;
    }
    const std::string line = expandText(parts.script, icon.text, icon.separatorChar());
    // The rename must hit the file itself: done on a link's own name, it would replace the link
    // and leave the file it points to unchanged.
    const std::string target = realFile(slot.host);
    const std::string work = directoryOf(target) + "/" + workFileName(parts.state.nodeNumber);
    rc = replaceTextLine(parts.files, data, target, slot.name, work, slot.position, line);
    // The lock goes with the old file, after the new one took its name.
    data.closeQuietly();
    slot.position = slot.position < INT32_MAX ? slot.position + 1 : INT32_MAX;
    setOutcome(parts.script, rc);
}

} // namespace

// The bytes a field takes in the file. A string has a length byte in front, so size 10 takes 11
// bytes. 0 marks a field that reads and writes skip.
size_t fieldWidth(const FormatRecord& f) {
    switch (f.type) {
    case FIELD_STRING: return size_t{f.size} + 1;
    case FIELD_CHAR: return 1;
    case FIELD_UNSIGNED:
    case FIELD_SIGNED: return f.size == 1 || f.size == 2 || f.size == 4 ? f.size : 0;
    case FIELD_REAL: return REAL48_SIZE;
    default: return 0;
    }
}

std::string decodeField(const FormatRecord& f, std::span<const uint8_t> b) {
    // Covers short input as well as fields of width 0, so the code below can index without further
    // checks.
    if (b.size() < fieldWidth(f) || b.empty()) return {};
    switch (f.type) {
    case FIELD_STRING: {
        // The length byte comes from the file and may exceed the field: 200 in a field of size 10
        // gives 10 characters, not a read past the buffer.
        const size_t len = std::min<size_t>(b[0], f.size);
        return std::string(b.begin() + 1, b.begin() + 1 + static_cast<ptrdiff_t>(len));
    }
    case FIELD_CHAR: return std::string(1, static_cast<char>(b[0]));
    case FIELD_UNSIGNED:
    case FIELD_SIGNED: {
        const uint32_t raw = littleEndian(b.first(f.size));
        int64_t v = raw;
        // Four-byte values are signed for both types, so FF FF FF FF gives -1 even when unsigned.
        // In one byte, FF is 255 unsigned and -1 signed.
        if (f.size == 4)
            v = static_cast<int32_t>(raw);
        else if (f.type == FIELD_SIGNED && f.size == 1)
            v = static_cast<int8_t>(raw);
        else if (f.type == FIELD_SIGNED && f.size == 2)
            v = static_cast<int16_t>(raw);
        return std::to_string(v);
    }
    case FIELD_REAL:
        return realToStr(decodeReal48(std::span<const uint8_t, REAL48_SIZE>(b.first(REAL48_SIZE))),
                         3);
    default: return {};
    }
}

// The reverse of decodeField. The buffer starts zeroed at full width, so a short value leaves
// zeros behind it: "AB" in a string of size 4 becomes 02 41 42 00 00 (hex).
std::vector<uint8_t> encodeField(const FormatRecord& f, std::string_view value) {
    std::vector<uint8_t> out(fieldWidth(f), 0);
    if (out.empty()) return out;
    switch (f.type) {
    case FIELD_STRING: {
        const size_t len = std::min<size_t>(value.size(), f.size);
        out[0] = static_cast<uint8_t>(len);
        std::copy_n(value.begin(), len, out.begin() + 1);
        break;
    }
    case FIELD_CHAR: out[0] = value.empty() ? 0 : static_cast<uint8_t>(value[0]); break;
    case FIELD_UNSIGNED:
    case FIELD_SIGNED: {
        // Text that is no number is stored as 0. Only the low bytes that fit are kept, so 300 in a
        // one-byte field becomes 44, and -2 in two bytes becomes FE FF.
        const uint32_t v = static_cast<uint32_t>(readInt32(value).value_or(0));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(v >> (8 * i));
        break;
    }
    case FIELD_REAL: {
        std::optional<Number> n = parseDecimal(trimBlanks(value), true);
        const auto bytes = encodeReal48(n ? n->toDouble() : 0.0);
        std::copy(bytes.begin(), bytes.end(), out.begin());
        break;
    }
    default: break;
    }
    return out;
}

namespace {

using ByteSink = std::function<void(std::span<const uint8_t>)>;

// findLineStart, handing every byte before the line's start to `before`
// (when given) as it goes, so a write reads the file once.
LineStart scanToLine(DosFile& file, uint64_t size, int32_t position, const std::string& name,
                     const ByteSink& before) {
    // Position 0 and negative ones mean the first line, so nothing goes to `before`.
    if (position <= 0) return {true, 0};
    std::vector<uint8_t> buf(LINE_SCAN_BLOCK);
    int32_t ends = 0;
    uint64_t offset = 0;
    while (offset < size) {
        const size_t got = readBlockChecked(file, offset, buf, name);
        if (got == 0) break;
        size_t i = 0;
        bool found = false;
        // Counts carriage returns only, so a line feed standing alone does not end a line. For
        // position 2 in "AB\r\nCD\r\nEF" the second one is at byte 6, and the line start found is
        // byte 8.
        while (const void* cr = std::memchr(buf.data() + i, CR, got - i)) {
            i = static_cast<size_t>(static_cast<const uint8_t*>(cr) - buf.data()) + 1;
            if (++ends == position) {
                found = true;
                break;
            }
        }
        // On a hit only the bytes up to and including the carriage return are used; the rest of
        // the block belongs to the wanted line or later ones.
        const size_t take = found ? i : got;
        if (before) before(std::span<const uint8_t>(buf.data(), take));
        offset += take;
        if (!found) continue;
        // A line feed right after the carriage return belongs to the line end.
        uint8_t next = 0;
        // The carriage return may be the last byte of the block; its line feed is then fetched
        // from the file on its own.
        if (take < got) {
            next = buf[take];
        } else if (offset < size) {
            std::array<uint8_t, 1> one{};
            if (readBlockChecked(file, offset, one, name) == 1) next = one[0];
        }
        if (next == LF) {
            if (before) before(std::span<const uint8_t>(&LF, 1));
            ++offset;
        }
        return {true, offset};
    }
    // Too few line ends: by now everything read has gone to `before`, and the offset is where
    // reading stopped.
    return {false, offset};
}

} // namespace

// The empty sink tests false in scanToLine, so the bytes passed over are simply dropped.
LineStart findLineStart(DosFile& file, uint64_t size, int32_t position, const std::string& name) {
    return scanToLine(file, size, position, name, {});
}

// Node 7 gets "TXTFILE7.TMP". The number keeps nodes that write in the same directory from using
// one work file.
std::string workFileName(int nodeNumber) {
    return "TXTFILE" + std::to_string(nodeNumber) + ".TMP";
}

// Replaces one line by writing the whole file anew. The caller must hold the exclusive lock on
// `data` throughout. With position 1 and line "XY", "A\r\nB\r\nC\r\n" becomes "A\r\nXY\r\nC\r\n".
// A position beyond the last line appends the line without filling up the gap.
int replaceTextLine(FileUtil& files, DosFile& data, const std::string& dataHost,
                    const std::string& name, const std::string& workHost, int32_t position,
                    std::string_view line) {
    uint64_t size = 0;
    int rc = data.size(size);
    if (rc != DOS_OK) runtimeFault(rc, "reading the size of " + name);

    std::unique_ptr<DosFile> work = files.makeFile();
    for (int attempt = 0; attempt < WORK_FILE_ATTEMPTS; ++attempt)
        if ((rc = work->open(workHost, OpenMode::Create)) == DOS_OK) break;
    if (rc != DOS_OK) return rc;

    std::vector<uint8_t> buf(COPY_BLOCK);
    uint64_t written = 0;
    auto put = [&](std::span<const uint8_t> bytes) {
        writeBlockChecked(*work, written, bytes, workHost);
        written += bytes.size();
    };
    // Copies data[from, to) to the end of the work file.
    auto copyRange = [&](uint64_t from, uint64_t to) {
        while (from < to) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), to - from));
            const size_t got = readBlockChecked(data, from, std::span(buf.data(), want), name);
            if (got == 0) break;
            put(std::span<const uint8_t>(buf.data(), got));
            from += got;
        }
    };

    // What comes before the line, copied as the line is looked for.
    uint8_t last = LF;
    // `last` starts as a line feed so that an empty file, or a write to the first line, gets no
    // line end in front.
    const LineStart at = scanToLine(data, size, position, name, [&](std::span<const uint8_t> b) {
        put(b);
        if (!b.empty()) last = b.back();
    });
    std::string text;
    // A file holding just "AB" becomes "AB\r\nXY\r\n" when "XY" is written at position 1; without
    // this the two would run together.
    if (last != CR && last != LF) text = "\r\n"; // the last line had no line end
    text += line;
    text += "\r\n";
    put(bytesOf(text));

    // The old line, with its line end, is left out; at the end there is none.
    uint64_t rest = at.offset;
    bool ended = false;
    while (rest < size && !ended) {
        const size_t got = readBlockChecked(data, rest, buf, name);
        if (got == 0) break;
        auto cr = std::find(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got), CR);
        // Without a carriage return in the block this moves past all of it, and the search goes on
        // in the next one.
        rest += static_cast<uint64_t>(cr - buf.begin());
        if (cr != buf.begin() + static_cast<ptrdiff_t>(got)) {
            ended = true;
            ++rest;
            std::array<uint8_t, 1> next{};
            // Looked up in the file rather than in `buf`, because the line feed may lie beyond the
            // block just read.
            if (rest < size && readBlockChecked(data, rest, next, name) == 1 && next[0] == LF)
                ++rest;
        }
    }
    // If the old line had no line end, `rest` has reached the size and nothing is copied.
    copyRange(std::min(rest, size), size);

    // The new file keeps the old one's permissions.
    struct stat st;
    // The mask drops the file type bits from the mode and keeps the permission and special bits.
    if (::fstat(data.fd(), &st) == 0) (void)::fchmod(work->fd(), st.st_mode & 07777);
    // Closed before the rename, so that an error reported here still finds the old file in place
    // under its name.
    rc = work->close();
    if (rc != DOS_OK) {
        ::unlink(workHost.c_str());
        return rc;
    }
    // One rename: the name leads to the old file or the new one, never to
    // none or half of one.
    for (int attempt = 0; attempt < WORK_FILE_ATTEMPTS; ++attempt) {
        // A failed rename leaves the old file as it was. After the last attempt the work file is
        // removed and the last error returned.
        if (::rename(workHost.c_str(), dataHost.c_str()) == 0) return DOS_OK;
        rc = dosErrorFromErrno(errno);
    }
    ::unlink(workHost.c_str());
    return rc;
}

void runDataFileOperation(FileIconParts& parts, const IconRecord& icon, int n) {
    // This one field chooses between line and record transfers, so the same slot can be used
    // either way; its position is then read as lines or as bytes.
    const bool text = icon.altNext != 0;
    switch (icon.subtype) {
    case FILE_OPEN: openFile(parts, icon); break;
    case FILE_CLOSE:
        // No file needs closing, since none stays open between icons; the slot is only reset. A
        // number out of range is passed over and still gives outcome 0.
        if (DataFileSlot* slot = slotInRange(parts, icon)) *slot = DataFileSlot{};
        setOutcome(parts.script, DOS_OK);
        break;
    case FILE_READ:
        if (DataFileSlot* slot = openSlot(parts, icon))
            text ? readText(parts, icon, *slot) : readBinary(parts, icon, n, *slot);
        break;
    case FILE_WRITE:
        if (DataFileSlot* slot = openSlot(parts, icon))
            text ? writeText(parts, icon, *slot) : writeBinary(parts, icon, n, *slot);
        break;
    case FILE_SEEK:
        if (DataFileSlot* slot = slotInRange(parts, icon)) {
            std::string value = expandText(parts.script, icon.posX, icon.separatorChar());
            // Stored unchecked: a negative position is refused by the binary transfers and means
            // the first line for text. A text that is no number gives 0.
            slot->position = readInt32(trimBlanks(value)).value_or(0);
        }
        setOutcome(parts.script, DOS_OK);
        break;
    case FILE_TELL:
        // posX names the variable that takes the position here, whereas seek expands it to get a
        // value. With a slot number out of range the variable is left alone.
        if (DataFileSlot* slot = slotInRange(parts, icon))
            assignVariable(parts.script, icon.posX, ' ', intToStr(slot->position));
        setOutcome(parts.script, DOS_OK);
        break;
    default: break;
    }
}

} // namespace zk
