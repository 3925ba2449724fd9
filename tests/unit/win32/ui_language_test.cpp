// The choice of the texts' language: -LANG= by the system's locale names,
// the record's default, the fall-back to the language's default country and
// to English, on the real resource lookup (test_languages.rc holds German
// and Japanese besides English).
#include <gtest/gtest.h>

#include <windows.h>

#include "diag/messages.h"
#include "startup/ui_language.h"
#include "state/sfx_state.h"

namespace {

void SetRecordLanguage(uint16_t language) {
    volatile SfxStubRecord* record = const_cast<volatile SfxStubRecord*>(&SfxRecord);
    DWORD old;
    ASSERT_TRUE(VirtualProtect((void*)record, sizeof *record, PAGE_READWRITE, &old));
    record->Language = language;
}

class UiLanguage : public ::testing::Test {
protected:
    void TearDown() override {
        SetRecordLanguage(0);
        SetThreadLocale(MAKELCID(0x0409, SORT_DEFAULT));
    }
};

TEST_F(UiLanguage, CommandLineThenRecordThenEnglish) {
    struct Case {
        const char* Arguments;
        uint16_t Record;
        LANGID Chosen;
    } cases[] = {
        {"-LANG=de", 0, 0x0407},
        {"-LANG=DE-at", 0, 0x0407},          // its default country's form
        {"-AUTO C:\\x -OVERWRITE -LANG=ja", 0, 0x0411},
        {"-LANG=ja -AUTO C:\\x", 0x0407, 0x0411},  // the command line over the record
        {"-LANG=sv", 0x0407, 0x0409},        // a language the file does not hold
        {"-LANG=xx", 0, 0x0409},             // no language at all
        {"-LANG=", 0x0411, 0x0409},
        {"-LANG=dedededededededede", 0, 0x0409},
        {"-AUTO C:\\x", 0x0411, 0x0411},     // the record's default
        {"", 0x0407, 0x0407},
    };
    for (const Case& c : cases) {
        SetRecordLanguage(c.Record);
        ChooseUiLanguage(c.Arguments);
        EXPECT_EQ(LANGIDFROMLCID(GetThreadLocale()), c.Chosen) << c.Arguments << " record " << c.Record;
    }
}

// A block of the table that the language leaves out is the English one
// (mksfx leaves out those that would hold English texts alone).
TEST_F(UiLanguage, TheStringTableFollows) {
    ChooseUiLanguage("-LANG=de");
    EXPECT_STREQ(LoadMessage(MSG_NO_PASSWORD), "Kein Kennwort angegeben");
    EXPECT_STREQ(LoadMessage(MSG_REPORT_AVAIL_VIRTUAL), "Virtual memory available = %ld Kbytes\r\n");
    ChooseUiLanguage("-LANG=en");
    EXPECT_STREQ(LoadMessage(MSG_NO_PASSWORD), "No password specified");
}

}  // namespace
