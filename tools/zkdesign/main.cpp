// zkdesign: the module designer.
//   zkdesign MODULE                      edit a module's source, compile on save
//   zkdesign compile SOURCE [-o MODULE]  default: SOURCE's name with ".ZKM", beside it
//   zkdesign decompile MODULE [-o FILE] [--partial]
//   zkdesign pack PACKED FILE...         a ".zks" file is compiled on the way in
//   zkdesign unpack PACKED [-d DIR] [--sources]
//   zkdesign list PACKED
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "tools/shared/board_paths.h"
#include "tools/zkdesign/edit_session.h"
#include "tools/zkdesign/module_source.h"
#include "tools/zkdesign/packing.h"

namespace {

// Returns the exit status, so callers can report and leave main in one statement.
int fail(const std::string& msg) {
    std::cerr << "zkdesign: " << msg << "\n";
    return 1;
}

// Copies byte for byte, zero bytes included, with no change of encoding or line ends; bytesOf is
// the exact reverse.
std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The case of the extension does not matter: "start.ZKS" is a source as well. The cast to unsigned
// char is needed because tolower is undefined for negative values.
bool isSource(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".zks";
}

// X.zks -> X.ZKM in the same directory.
std::string moduleBeside(const std::string& source) {
    // Only the extension changes, so the stem keeps its case: "mods/start.zks" gives
    // "mods/start.ZKM".
    std::filesystem::path p(source);
    return p.replace_extension(".ZKM").string();
}

// Warnings go to standard error and do not stop the compile. An error leaves as ModuleSourceError,
// which main reports, so callers get a result only for a source that compiled.
zk::CompiledModule compileFile(const std::string& path) {
    zk::CompiledModule m = zk::compileModuleSource(textOf(zk::readWholeFile(path)), path);
    for (const std::string& w : m.warnings)
        std::cerr << "warning: " << w << "\n";
    return m;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zelkor module designer"};
    // No subcommand is allowed too: that is the edit mode, where the plain argument names the
    // module.
    app.require_subcommand(0, 1);

    std::string moduleName;
    app.add_option("module", moduleName, "module to edit (as the node names it)");

    std::string source, output;
    auto* compile = app.add_subcommand("compile", "compile a module source");
    compile->add_option("source", source)->required();
    compile->add_option("-o,--output", output, "module file (default: the source's name, .ZKM)");

    std::string module;
    auto* decompile = app.add_subcommand("decompile", "write a module's source");
    decompile->add_option("module", module)->required();
    decompile->add_option("-o,--output", output, "source file (default: standard output)");
    bool partial = false;
    decompile->add_flag("--partial", partial,
                        "take a module whose last record is short (the node reads it so)");

    std::string packed;
    std::vector<std::string> files;
    auto* pack = app.add_subcommand("pack", "build a packed module file");
    pack->add_option("packed", packed)->required();
    pack->add_option("files", files, "files in directory order; the first is entered first")
        ->required();

    std::string dir = ".";
    bool sources = false;
    auto* unpack = app.add_subcommand("unpack", "write every entry of a packed module file");
    unpack->add_option("packed", packed)->required();
    unpack->add_option("-d,--directory", dir, "where to write the entries");
    unpack->add_flag("--sources", sources, "write modules (.ZKM) as sources (.zks) instead");

    auto* list = app.add_subcommand("list", "list a packed module file's directory");
    list->add_option("packed", packed)->required();

    // Returns from main by itself on a bad command line or a request for help.
    CLI11_PARSE(app, argc, argv);

    try {
        if (*compile) {
            zk::CompiledModule m = compileFile(source);
            zk::writeWholeFile(output.empty() ? moduleBeside(source) : output, m.bytes);
            return 0;
        }
        if (*decompile) {
            std::vector<uint8_t> bytes = zk::readWholeFile(module);
            if (std::string problem = zk::moduleSizeProblem(bytes.size(), partial);
                !problem.empty())
                return fail(module + ": " + problem);
            std::string text = zk::decompileModule(bytes);
            if (output.empty())
                std::cout << text;
            else
                zk::writeWholeFile(output, bytesOf(text));
            return 0;
        }
        if (*pack) {
            // The items keep the order of the command line, which becomes the directory order. All
            // are read and compiled before anything is written, so one bad source leaves an
            // existing packed file as it was.
            std::vector<zk::PackItem> items;
            for (const std::string& f : files)
                items.push_back({zk::packedNameFor(f),
                                 isSource(f) ? compileFile(f).bytes : zk::readWholeFile(f)});
            zk::writeWholeFile(packed, zk::buildPackedFile(items));
            return 0;
        }
        if (*unpack) {
            for (const zk::PackItem& item : zk::unpackPackedFile(zk::readWholeFile(packed))) {
                std::string name = item.name;
                // The name comes from inside the packed file and is joined to dir below. A
                // separator or ".." could lead out of that directory, and "." names the directory
                // itself.
                if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
                    return fail(packed + ": the entry name \"" + name + "\" is not a file name");
                std::vector<uint8_t> bytes = item.bytes;
                // The match is on upper case, the form packedNameFor gives to names. Entries with
                // other names are written as they are, even with --sources.
                bool asSource =
                    sources && name.size() > 4 && name.substr(name.size() - 4) == ".ZKM";
                if (asSource) {
                    // "START.ZKM" is written as "START.zks", which pack compiles and names
                    // "START.ZKM" again.
                    name = name.substr(0, name.size() - 4) + ".zks";
                    bytes = bytesOf(zk::decompileModule(item.bytes));
                }
                zk::writeWholeFile((std::filesystem::path(dir) / name).string(), bytes);
            }
            return 0;
        }
        if (*list) {
            zk::PackListing l = zk::listPackedFile(zk::readWholeFile(packed));
            std::cout << "entries: " << l.entryCount << "\n";
            for (const zk::PackListing::Entry& e : l.entries)
                std::cout << e.name << "\t" << e.offset << "\t" << e.size
                          << (e.inside ? "" : "\t(outside the file)") << "\n";
            // entryCount is the header's claim and can exceed the records found, or be negative;
            // max makes a negative one 0 before the cast, which would otherwise turn it into a
            // huge number.
            if (l.entries.size() < static_cast<size_t>(std::max(l.entryCount, 0)))
                std::cout << "(the file holds only " << l.entries.size() << " entries)\n";
            return 0;
        }
        if (moduleName.empty()) {
            // With no terminal on standard input there is nobody to ask, so the help is shown and
            // the run counts as failed.
            if (!::isatty(0)) {
                std::cout << app.help();
                return 1;
            }
            std::cout << "Module to edit: " << std::flush;
            if (!std::getline(std::cin, moduleName) || moduleName.empty()) return 1;
        }
        // The drive table is loaded for edit mode alone; the subcommands above use their paths as
        // host paths, unchanged.
        zk::BoardPaths board = zk::loadBoardPaths();
        if (!board.error.empty()) return fail(board.error);
        return zk::runEditSession(board.paths, moduleName, std::cout, std::cerr);
    } catch (const zk::ModuleSourceError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
