/*
 * Loads modules into the engine's state and follows the calls, exits and jumps between them. A
 * call saves the current module, its packed file and a return icon in a frame on state.procStack,
 * then enters the new module. An exit takes the top frame off, loads the saved module again by its
 * name and hands back the return icon. A jump enters a module without a frame, so the level stays
 * as it was. Icons and frames are both counted from 1.
 */
#include "engine/module_loader.h"

#include "engine_fixture.h"
#include "tools/zkdesign/module_source.h"

namespace zk::test {
namespace {

class ModuleLoaderTest : public EngineTest {
  protected:
    // Compiles the source text into module bytes first, so the loader reads a real file and not a
    // prepared state.
    void writeModule(const std::string& name, const std::string& source) {
        writeBytes(modulePath(name), compileModuleSource(source, name).bytes);
    }
    // The call step of a module icon (its expansion is the flow's concern).
    void call(uint16_t returnIcon, const std::string& name) {
        // The frame must be pushed first: it records the current module, which entering the next
        // one replaces.
        loader.pushProcFrame(returnIcon);
        loader.enterModuleByName(name);
    }
};

TEST_F(ModuleLoaderTest, LoadsEveryIconInFileOrder) {
    loader.enterModuleByName("MAIN.ZKM");
    EXPECT_EQ(state.currentModuleName, "MAIN.ZKM");
    EXPECT_EQ(files.currentPackedFile, "");
    EXPECT_EQ(state.iconCount, 9);
    EXPECT_EQ(state.icons[5].type, ICON_MODULE);
    EXPECT_EQ(state.icons[5].text, "SUB.ZKM");
    EXPECT_EQ(state.icons[9].type, ICON_STOP);
}

TEST_F(ModuleLoaderTest, MissingModuleIsFatal) {
    EXPECT_EQ(fatalText([&] { loader.loadModule("NOPE.ZKM", false); }),
              "Phases file - NOPE.ZKM does not exist");
    // The packed case gives the same message, without naming the packed file.
    files.currentPackedFile = "PACK.ZKP";
    EXPECT_EQ(fatalText([&] { loader.loadModule("NOPE.ZKM", true); }),
              "Phases file - NOPE.ZKM does not exist");
}

TEST_F(ModuleLoaderTest, ShortLastRecordIsTakenAsFarAsItWasRead) {
    // The fifth record has just 100 bytes. Its text starts at byte 1 and is complete, while next
    // at 267 and posX at 273 lie beyond the end and come out as zero and empty.
    loader.enterModuleByName("FIELDS.ZKM");
    EXPECT_EQ(state.iconCount, 5);
    EXPECT_EQ(state.icons[5].type, ICON_SYSTEM);
    EXPECT_EQ(state.icons[5].text, "short record");
    // Beyond the 100 bytes read.
    EXPECT_EQ(state.icons[5].posX, "");
    EXPECT_EQ(state.icons[5].next, 0);
}

TEST_F(ModuleLoaderTest, ModuleOfMoreThanAHundredIconsIsCutWithALogLine) {
    // A zeroed record is enough here; just the low byte of next is filled in, so that icons can be
    // told apart. Icon 100 is record 99, hence its next of 99 + 2 = 101.
    std::vector<uint8_t> big(ICON_RECORD_SIZE * 130, 0);
    for (int i = 0; i < 130; ++i)
        big[i * ICON_RECORD_SIZE + icon_offset::NEXT] = static_cast<uint8_t>(i + 2);
    writeBytes(modulePath("BIG.ZKM"), big);
    loader.enterModuleByName("BIG.ZKM");
    EXPECT_EQ(state.iconCount, MAX_ICONS);
    EXPECT_EQ(state.icons[100].next, 101 & 0xFF);
    // Stops the test here if the log is empty, because the next check indexes into it.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "Error : Module: BIG.ZKM has more than 100 icons - the rest is ignored");
}

TEST_F(ModuleLoaderTest, EmptyModuleFileEndsTheFlowAtOnce) {
    writeBytes(modulePath("EMPTY.ZKM"), {});
    loader.enterModuleByName("EMPTY.ZKM");
    // The loader puts in a single connector whose next is 0, so the flow still has an icon 1 to
    // start from and then ends.
    EXPECT_EQ(state.iconCount, 1);
    EXPECT_EQ(state.icons[1].type, ICON_CONNECTOR);
    EXPECT_EQ(state.icons[1].next, 0);
    // The call it ends says why in the log.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error : Module: EMPTY.ZKM is empty"});
}

TEST_F(ModuleLoaderTest, CallAndExitReturnAfterTheCallingIcon) {
    loader.enterModuleByName("MAIN.ZKM");
    call(state.icons[5].next, "SUB.ZKM");
    EXPECT_EQ(state.procLevel, 1);
    EXPECT_EQ(state.currentModuleName, "SUB.ZKM");
    EXPECT_EQ(state.procStack[1].moduleName, "MAIN.ZKM");
    EXPECT_EQ(state.procStack[1].returnIcon, 9);
    // The argument is the number of the exit icon itself, used in error messages. The 9 returned
    // comes from the frame.
    EXPECT_EQ(loader.runExitIcon(2), 9);
    EXPECT_EQ(state.procLevel, 0);
    EXPECT_EQ(state.currentModuleName, "MAIN.ZKM");
    // MAIN's icons are loaded again and not just its name restored: icon 9 is its stop once more.
    EXPECT_EQ(state.icons[9].type, ICON_STOP);
}

TEST_F(ModuleLoaderTest, ExitAtLevelZeroIsFatal) {
    loader.enterModuleByName("SUB.ZKM");
    EXPECT_EQ(fatalText([&] { loader.runExitIcon(2); }),
              "Module - SUB.ZKM, Icon - 2 - Can`t perform exit anymore!");
}

TEST_F(ModuleLoaderTest, TenCallsSucceedTheEleventhStopsBeforeAnythingChanges) {
    loader.enterModuleByName("LOOP.ZKM");
    for (int i = 0; i < MAX_PROC_LEVEL; ++i)
        call(2, "LOOP.ZKM");
    EXPECT_EQ(state.procLevel, 10);
    // The limit is tested before the frame is written, so the level stays at 10 and the ten exits
    // below still unwind cleanly.
    EXPECT_EQ(fatalText([&] { loader.pushProcFrame(2); }),
              "The limit of 10 procedures has been passed");
    EXPECT_EQ(state.procLevel, 10);
    for (int i = 0; i < MAX_PROC_LEVEL; ++i)
        EXPECT_EQ(loader.runExitIcon(2), 2);
    EXPECT_EQ(state.procLevel, 0);
}

TEST_F(ModuleLoaderTest, PackedFirstEntryIsSavedAsSlashF) {
    loader.enterModuleByName("PACK.ZKP");
    // The first entry is known by "/F" and not by its stored name, so a return to it finds it by
    // position.
    EXPECT_EQ(state.currentModuleName, "/F");
    EXPECT_EQ(files.currentPackedFile, "PACK.ZKP");
    EXPECT_EQ(state.icons[1].text, "inner.zkm");
    // The call inside the packed file keeps the packed file.
    loader.pushProcFrame(state.icons[1].next);
    // Loaded directly and not through call, because enterModuleByName takes a name for a file of
    // its own and sets the packed file anew.
    loader.loadModule("inner.zkm", true);
    EXPECT_EQ(state.procStack[1].moduleName, "/F");
    EXPECT_EQ(state.procStack[1].packedFile, "PACK.ZKP");
    EXPECT_EQ(state.icons[1].type, ICON_CONNECTOR);
    // From there to a stand-alone module and back.
    call(2, "SUB.ZKM");
    EXPECT_EQ(files.currentPackedFile, "");
    // The exit must restore the packed file along with the name, since "inner.zkm" can be loaded
    // only from inside PACK.ZKP.
    EXPECT_EQ(loader.runExitIcon(2), 2);
    EXPECT_EQ(files.currentPackedFile, "PACK.ZKP");
    EXPECT_EQ(state.currentModuleName, "inner.zkm");
    EXPECT_EQ(loader.runExitIcon(2), 2);
    EXPECT_EQ(state.currentModuleName, "/F");
    EXPECT_EQ(state.icons[1].text, "inner.zkm");
}

TEST_F(ModuleLoaderTest, LongNamesAreSavedCutToTwelve) {
    fs::copy_file(modulePath("SUB.ZKM"), modulePath("ABCDEFGHIJKLM.ZKM"));
    loader.enterModuleByName("ABCDEFGHIJKLM.ZKM");
    call(3, "SUB.ZKM");
    // The name has 17 characters. The cut to 12 takes the extension with it.
    EXPECT_EQ(state.procStack[1].moduleName, "ABCDEFGHIJKL");
    // The exit reloads the shortened name, which is not there.
    EXPECT_EQ(fatalText([&] { loader.runExitIcon(2); }),
              "Phases file - ABCDEFGHIJKL does not exist");
}

TEST_F(ModuleLoaderTest, JumpLeavesTheLevelSoItsExitReturnsToTheCaller) {
    loader.enterModuleByName("MAIN.ZKM");
    call(9, "JUMP.ZKM");
    // SUB takes the place of JUMP on the same level, and the frame still names MAIN with return
    // icon 9.
    loader.enterModuleByName("SUB.ZKM"); // the jump
    EXPECT_EQ(state.procLevel, 1);
    EXPECT_EQ(loader.runExitIcon(2), 9);
    EXPECT_EQ(state.currentModuleName, "MAIN.ZKM");
}

TEST_F(ModuleLoaderTest, ReloadPicksUpTheEditedModule) {
    writeModule("EDIT.ZKM", "icon 1 connector\n  next = 2\nicon 2 stop\n  next = 0\n");
    loader.enterModuleByName("EDIT.ZKM");
    state.currentIcon = 2;
    writeModule("EDIT.ZKM", "icon 1 connector\n  next = 2\nicon 2 connector\n  next = 1\n");
    // Reads the file again under the current name and leaves currentIcon alone, so the flow
    // carries on at icon 2 with its new type.
    loader.reloadCurrentModule();
    EXPECT_EQ(state.currentIcon, 2);
    EXPECT_EQ(state.icons[2].type, ICON_CONNECTOR);
    EXPECT_EQ(state.icons[2].next, 1);
}

} // namespace
} // namespace zk::test
