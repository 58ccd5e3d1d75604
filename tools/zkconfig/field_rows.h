#pragma once

// Form rows for the fields of a record table, edited as their kind says:
// texts byte for byte in the field (the picker gives any character), numbers
// within their range, flags switched, flag bytes and bit sets switched bit
// by bit, attributed messages with their colours. A directory that does
// not exist is offered to be created.

#include <string>
#include <vector>

#include "common/record_table.h"
#include "tools/zkconfig/field_help.h"
#include "tools/zkconfig/field_values.h"
#include "tools/zkconfig/screen_form.h"

namespace zk {

// What a row edits, independent of the record type.
struct FieldAccess {
    std::string name; // the entry's full name, for messages
    std::string fieldName;
    record::Kind kind = record::Kind::Byte;
    size_t capacity = 0;
    FieldStyle style;
    const FieldHelp* help = nullptr;
    std::function<record::Ref()> ref;
    std::function<record::ConstRef()> cref;
};

// The value as the form shows it.
std::string shownValue(const FieldAccess& a);
// The row editing it; `label` as shown.
FormRow fieldRow(FieldAccess access, std::string label);

// Edits an attributed message: its text, its colours, a preview.
void editMessage(EditorScreen& screen, const std::string& title, std::string& attributed,
                 size_t capacity);

// Attributes for a changed text: a character keeps the attribute of the
// character at its place before; characters past the old end take the last
// attribute (or `fallback` for an empty message).
std::string recolour(const std::string& oldAttributed, const std::string& newText,
                     uint8_t fallback);

template <class R>
FieldAccess accessOf(R& rec, const record::Field<R>& f, int entry, FieldStyle style,
                     std::span<const FieldHelp> help) {
    FieldAccess a;
    a.name = record::entryName(f, entry);
    a.fieldName = std::string(f.name);
    a.kind = f.kind;
    a.capacity = f.capacity;
    a.style = style;
    a.help = findFieldHelp(help, f.name);
    const record::Field<R>* field = &f;
    R* r = &rec;
    a.ref = [field, r, entry] { return field->ref(*r, entry); };
    a.cref = [field, r, entry] { return field->cref(*r, entry); };
    return a;
}

} // namespace zk
