// The handle registry and the command-table helper.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "kiv/registry.h"

extern "C" int Tclkivbasic_Init(Tcl_Interp *);
extern "C" int KivCoreCommandCount(void);

namespace {

// Copies the text at once, because the string Tcl_GetStringResult returns is only good until the
// interpreter's result next changes.
std::string Result(Tcl_Interp *interp) { return Tcl_GetStringResult(interp); }

// Runs first (gtest keeps declaration order within a file): a fresh process's
// first registration gets id 0, the next of any type gets 1.
TEST(Registry, IdsStartAtZeroAndAreSharedByAllTypes) {
    Tcl_Interp *interp = Tcl_CreateInterp();
    int a = 0, b = 0;
    EXPECT_EQ(PutBuf(interp, "kivByte__", &a), 0);
    EXPECT_EQ(Result(interp), "kivByte__0");
    EXPECT_EQ(PutBuf(interp, "kivStream", &b), 1);
    EXPECT_EQ(Result(interp), "kivStream1");
    // No digits after the prefix reads as id 0, as atoi does.
    EXPECT_EQ(GetBuf("kivByte__"), &a);
    // Characters after the digits are ignored, so this also reads as id 0.
    EXPECT_EQ(GetBuf("kivByte__0junk"), &a);
    // The registry is shared by the whole process, so each handle to a local variable is removed
    // before that variable goes out of scope.
    EXPECT_EQ(RemoveBuf("kivByte__0"), &a);
    EXPECT_EQ(RemoveBuf("kivStream1"), &b);
    Tcl_DeleteInterp(interp);
}

// The counter moves on even after a removal, so a stale handle finds nothing instead of a newer
// object. The null interpreter is accepted here, and the id is then known from the return value
// alone.
TEST(Registry, IdsAreNeverReused) {
    int obj = 0;
    int first = PutBuf(nullptr, "kivByte__", &obj);
    ASSERT_GE(first, 0);
    ASSERT_EQ(RemoveBufByNum(first), &obj);
    int second = PutBuf(nullptr, "kivByte__", &obj);
    EXPECT_GT(second, first);
    EXPECT_EQ(GetBufByNum(first), nullptr);
    EXPECT_EQ(RemoveBufByNum(second), &obj);
}

// Types draw on one id counter, so two handles that differ only in prefix point at the same slot.
// The typed calls must therefore compare the recorded type as well as the number.
TEST(Registry, TypedLookupRefusesAnotherTypesId) {
    int stream = 0;
    int id = PutBuf(nullptr, "kivStream", &stream);
    std::string right = "kivStream" + std::to_string(id);
    std::string wrong = "kivByte__" + std::to_string(id);
    EXPECT_EQ(KivGetTyped(right.c_str(), "kivStream"), &stream);
    EXPECT_EQ(KivGetTyped(wrong.c_str(), "kivByte__"), nullptr);
    // The untyped lookup ignores the prefix, as callers compare it first.
    EXPECT_EQ(GetBuf(wrong.c_str()), &stream);
    EXPECT_EQ(KivGetTypedByNum(id, "kivStream"), &stream);
    EXPECT_EQ(KivGetTypedByNum(id, "kivParser"), nullptr);
    // A mistyped handle removes nothing.
    EXPECT_EQ(KivRemoveTyped(wrong.c_str(), "kivByte__"), nullptr);
    // Succeeds only because the refused removal above left the entry in place.
    EXPECT_EQ(KivRemoveTyped(right.c_str(), "kivStream"), &stream);
    EXPECT_EQ(KivGetTyped(right.c_str(), "kivStream"), nullptr);
}

// One address may hold several ids at once. The lookup from address to name follows the newest id,
// while each id still has to be removed on its own.
TEST(Registry, FindBufNamesTheLatestRegistrationOfAnAddress) {
    int obj = 0;
    int id1 = PutBuf(nullptr, "kivByte__", &obj);
    int id2 = PutBuf(nullptr, "kivByte__", &obj);
    EXPECT_EQ(std::string(FindBuf(&obj)), "kivByte__" + std::to_string(id2));
    EXPECT_EQ(KivIdOf(&obj), id2);
    // Removing the older handle keeps the newer one's name.
    EXPECT_EQ(RemoveBufByNum(id1), &obj);
    ASSERT_NE(FindBuf(&obj), nullptr);
    EXPECT_EQ(RemoveBufByNum(id2), &obj);
    EXPECT_EQ(FindBuf(&obj), nullptr);
    EXPECT_EQ(KivIdOf(&obj), -1);
}

// The first two names are shorter than the nine-character prefix, so there is no place to read
// digits from. The others give a negative number, one too large even for 64 bits, and 2147483648,
// one past the largest 32-bit int.
TEST(Registry, BadNamesFindNothing) {
    for (const char *name : {"", "kiv", "kivByte__-1", "kivByte__99999999999999999999",
                             "kivByte__2147483648"}) {
        EXPECT_EQ(GetBuf(name), nullptr) << name;
        EXPECT_EQ(RemoveBuf(name), nullptr) << name;
        EXPECT_EQ(KivGetTyped(name, "kivByte__"), nullptr) << name;
    }
}

// Repeated initialisation must neither empty the table nor restart the counter. The check for id +
// 1 relies on nothing else registering in between.
TEST(Registry, SecondInitKeepsHandlesAndCounter) {
    int obj = 0;
    int id = PutBuf(nullptr, "kivByte__", &obj);
    InitHashTable();
    InitHashTable();
    EXPECT_EQ(GetBufByNum(id), &obj);
    EXPECT_EQ(PutBuf(nullptr, "kivByte__", &obj), id + 1);
    RemoveBufByNum(id);
    RemoveBufByNum(id + 1);
}

// Does nothing but succeed, so TCL_OK from Tcl_Eval means the name was registered; an unknown
// command gives an error.
int NoopCmd(ClientData, Tcl_Interp *, int, const char **) { return TCL_OK; }

// The size argument is in bytes and is rounded down to whole rows: one byte short of a row
// registers none, one byte over registers just the first, and the full array registers both.
TEST(CreateCommands, RegistersWholeRowsOnly) {
    Tcl_Interp *interp = Tcl_CreateInterp();
    const KivCmdEntry rows[] = {{"kiv_test_a", NoopCmd, nullptr, nullptr},
                                {"kiv_test_b", NoopCmd, nullptr, nullptr}};
    CreateCommands(interp, rows, sizeof(KivCmdEntry) - 1);
    EXPECT_NE(Tcl_Eval(interp, "kiv_test_a"), TCL_OK);
    CreateCommands(interp, rows, sizeof(KivCmdEntry) + 1);
    EXPECT_EQ(Tcl_Eval(interp, "kiv_test_a"), TCL_OK);
    EXPECT_NE(Tcl_Eval(interp, "kiv_test_b"), TCL_OK);
    CreateCommands(interp, rows, sizeof rows);
    EXPECT_EQ(Tcl_Eval(interp, "kiv_test_b"), TCL_OK);
    Tcl_DeleteInterp(interp);
}

// Compares the number of commands before and after loading. This equals the table size only while
// no table entry replaces a command the interpreter already has, since a replacement would not
// raise the count.
TEST(PackageInit, CoreRegistersItsWholeTableAndProvidesKivBasic) {
    Tcl_Interp *interp = Tcl_CreateInterp();
    ASSERT_EQ(Tcl_Eval(interp, "llength [info commands]"), TCL_OK);
    int before = std::stoi(Result(interp));
    ASSERT_EQ(Tclkivbasic_Init(interp), TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "llength [info commands]"), TCL_OK);
    EXPECT_EQ(std::stoi(Result(interp)) - before, KivCoreCommandCount());
    ASSERT_EQ(Tcl_Eval(interp, "package present KivBasic"), TCL_OK);
    EXPECT_EQ(Result(interp), "1.0");
    Tcl_DeleteInterp(interp);
}

// A bare Tcl_CreateInterp has not run Tcl_Init, so no script is installed that would search the
// disk for a required package.
TEST(PackageInit, OtherPackagesFailWithTheirMessageWithoutTheCore) {
    // No KivBasic provided and none findable: the package registers nothing.
    Tcl_Interp *interp = Tcl_CreateInterp();
    const KivCmdEntry rows[] = {{"kiv_test_c", NoopCmd, nullptr, nullptr}};
    EXPECT_EQ(KivPackageInit(interp, "KivTest", "Error loading tclKivBasic package", rows,
                             sizeof rows, 0),
              TCL_ERROR);
    EXPECT_EQ(Result(interp), "Error loading tclKivBasic package");
    EXPECT_NE(Tcl_Eval(interp, "kiv_test_c"), TCL_OK);
    // With the core present the same call succeeds and provides the package.
    ASSERT_EQ(Tclkivbasic_Init(interp), TCL_OK);
    EXPECT_EQ(KivPackageInit(interp, "KivTest", "unused", rows, sizeof rows, 1), TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "kiv_test_c"), TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "package present KivTest"), TCL_OK);
    EXPECT_EQ(Result(interp), "1.0");
    Tcl_DeleteInterp(interp);
}

} // namespace

int main(int argc, char **argv) {
    // Must come before the first Tcl_CreateInterp, as it sets up the Tcl library for the process;
    // hence a main of our own.
    Tcl_FindExecutable(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
