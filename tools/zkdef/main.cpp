// zkdef: definition files (light-bar menus, jump and assignment tables)
// from their TOML descriptions and back.
//   zkdef build DESCRIPTION.toml -o FILE
//   zkdef dump FILE --kind menu|jump|assign
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/dos_file.h"
#include "tools/shared/board_paths.h"
#include "tools/zkdef/definition_description.h"

namespace {

int fail(const std::string& msg) {
    std::cerr << "zkdef: " << msg << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zelkor definition files: light-bar menus, jump tables, assignment tables"};
    app.require_subcommand(1);
    auto* build = app.add_subcommand("build", "write a definition file from its description");
    std::string description, output;
    build->add_option("description", description, "kind, then [[entry]] tables")->required();
    build->add_option("-o,--output", output, "the definition file")->required();
    auto* dump = app.add_subcommand("dump", "print a definition file as a description");
    std::string file, kindName;
    dump->add_option("file", file)->required();
    dump->add_option("--kind", kindName, "menu, jump or assign")->required();
    CLI11_PARSE(app, argc, argv);
    // Board files as the node finds them: through the drive table, in any case.
    zk::BoardPaths board = zk::loadBoardPaths();
    if (!board.error.empty()) return fail(board.error);
    output = output.empty() ? output : board.host(output);
    file = file.empty() ? file : board.host(file);

    if (*build) {
        std::ifstream in(description, std::ios::binary);
        if (!in) return fail(description + ": cannot be read");
        std::stringstream ss;
        ss << in.rdbuf();
        zk::DefinitionDescription d = zk::parseDefinitionDescription(ss.str(), description);
        if (!d.error.empty()) return fail(d.error);
        // Under the lock the nodes read with, so no node sees half a file.
        zk::DosFile f;
        if (f.open(output, zk::OpenMode::ReadWriteCreate) != 0)
            return fail(output + ": cannot be written");
        if (f.lock(zk::LockKind::Exclusive) != 0) return fail(output + ": cannot be locked");
        if (f.writeAt(0, d.bytes) != 0 || f.truncate(d.bytes.size()) != 0 || f.close() != 0)
            return fail(output + ": write failed");
        std::cout << output << ": " << zk::definitionKindName(d.kind) << ", " << d.entryCount
                  << (d.entryCount == 1 ? " entry\n" : " entries\n");
        return 0;
    }
    auto kind = zk::definitionKindNamed(kindName);
    if (!kind) return fail("--kind is menu, jump or assign");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(file + ": cannot be read");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    auto text = zk::describeDefinitionFile(*kind, bytes, error);
    if (!text) return fail(file + ": " + error);
    std::cout << *text;
    return 0;
}
