// The command line's value: the word splitter, the options and the
// hand-over's words.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "startup/command_line.h"
#include "state/sfx_state.h"

// The words belong to the splitter's result, so each is copied into a std::string before
// ReleaseArguments gives the list back. The check of words[count] also has to come before that
// release: the list must end with a null pointer after its last word, even when there are no words
// and count is 0.
static std::vector<std::string> Split(const char* text) {
    int count = -1;
    char** words = SplitArguments(text, &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.push_back(words[i]);
    EXPECT_EQ(words[count], nullptr);
    ReleaseArguments(words);
    return out;
}

// The UTF-16 splitter on the same text, its words narrowed again (the
// cases are ASCII).
static std::vector<std::string> SplitWide(const char* text) {
    // The + 1 takes the terminating zero along, since SplitArgumentsWide gets no length and has to
    // find the end of the text itself.
    std::vector<SfxWideChar> wide(text, text + strlen(text) + 1);
    int count = -1;
    SfxWideChar** words = SplitArgumentsWide(wide.data(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        std::string word;
        for (const SfxWideChar* p = words[i]; *p; p++) word += (char)*p;
        out.push_back(word);
    }
    EXPECT_EQ(words[count], nullptr);
    ReleaseArguments(words);
    return out;
}

// The options of text read and applied as the stub applies them, and what
// the value said of the password file.
struct Applied {
    AutoOption option;
    bool fromFile;
    std::string passwordFile;
};

static Applied Apply(const std::string& text) {
    CommandLine line = ReadCommandLine(text.c_str());
    ApplyCommandLine(line);
    Applied applied = {line.Auto, line.PasswordFile != nullptr, line.PasswordFile ? line.PasswordFile : ""};
    ReleaseCommandLine(&line);
    return applied;
}

TEST(SplitArguments, QuotesGroupAndAreDroppedInBothWidths) {
    using W = std::vector<std::string>;
    struct Case {
        const char* text;
        W words;
    } cases[] = {
        {"", W{}},
        {"  a  b\tc\r\nd ", W{"a", "b", "c", "d"}},
        {"ab\"c d\"e", W{"abc de"}},
        {"\"\" x", W{"", "x"}},
        {"\"C:\\Program Files\\Out\" -x", W{"C:\\Program Files\\Out", "-x"}},
        {"open\"ended", W{"openended"}},
        // No escape: a backslash before a quote is a backslash.
        {"-AUTO \"out13\\\" -run=1 -shortcut=\"C:\\s.exe\"", W{"-AUTO", "out13\\", "-run=1", "-shortcut=C:\\s.exe"}},
        {"\"a\\\\\" \\\"b", W{"a\\\\", "\\b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.text), c.words) << c.text;
        EXPECT_EQ(SplitWide(c.text), c.words) << c.text;
    }
}

TEST(ApplyCommandLine, AutoAndNoAutoWithTheirFolder) {
    std::string over260 = "-AUTO " + std::string(261, 'x');
    struct Case {
        std::string text;
        int autoBefore;
        int autoAfter;
        const char* folder;  // expected TargetFolder; "keep" = unchanged
    } cases[] = {
        {"", 0, 0, "keep"},
        {"", 1, 1, "keep"},
        {"/auto C:\\Out", 0, 1, "C:\\Out"},
        {"-AUTO \"C:\\Program Files\\Out\"", 0, 1, "C:\\Program Files\\Out"},
        {"-AUTO -x C:\\Out", 0, 1, "C:\\Out"},
        {"-autoC:\\Out", 0, 1, "C:\\OUT"},
        {"-AUTO", 0, 1, "keep"},
        {"-AUTO -x", 0, 1, "keep"},
        {over260, 1, 0, "keep"},
        {"-NOAUTO", 1, 0, "keep"},
        {"-noauto C:\\Out", 1, 0, "keep"},
        // words in any order: -AUTO counts wherever it stands, its folder after it
        {"-x -AUTO", 0, 1, "keep"},
        {"my-dir -AUTO", 0, 1, "keep"},
        {"-KEEP -AUTO C:\\Out", 0, 1, "C:\\Out"},
        {"C:\\Out -AUTO", 0, 1, "keep"},
        {"-AUTO -NOAUTO C:\\Out", 1, 0, "keep"},
        // a run that nobody attends is automatic, -NOAUTO or not
        {"-SILENT", 0, 1, "keep"},
        {"-progress -NOAUTO", 0, 1, "keep"},
        {"-AU", 0, 0, "keep"},
        // An empty folder argument names no folder.
        {"-AUTO \"\"", 0, 1, "keep"},
        {"-AUTO \"\" C:\\Out", 0, 1, "C:\\Out"},
    };
    for (const Case& c : cases) {
        strcpy(Sfx.TargetFolder, "header");
        Sfx.AutoMode = c.autoBefore;
        Apply(c.text);
        EXPECT_EQ(Sfx.AutoMode, c.autoAfter) << c.text;
        EXPECT_STREQ(Sfx.TargetFolder, std::string(c.folder) == "keep" ? "header" : c.folder) << c.text;
    }
}

TEST(ReadCommandLine, SaysWhatAutoModeWasAskedFor) {
    std::string over260 = "-AUTO " + std::string(261, 'x');
    // 260 characters after "-AUTO " with a short folder, and one more
    std::string words260 = "C:\\Out -PASSWORDFILE=" + std::string(260 - 21, 'p');
    struct Case {
        std::string text;
        AutoOption option;
    } cases[] = {
        {"", AUTO_OPTION_NONE},
        {"-x -AUTO C:\\Out", AUTO_OPTION_ON},
        {"-AUTO", AUTO_OPTION_ON},
        {"/auto C:\\Out", AUTO_OPTION_ON},
        {"-NOAUTO -AUTO", AUTO_OPTION_OFF},
        {over260, AUTO_OPTION_TOO_LONG},
        {"-AUTO -KEEP \"" + std::string(261, 'x') + "\"", AUTO_OPTION_TOO_LONG},
        // only the folder has a limit, not the words around it
        {"-AUTO " + words260 + "p", AUTO_OPTION_ON},
        {"-AUTO " + std::string(261, '-'), AUTO_OPTION_ON},
        {"-KEEP \"" + std::string(261, 'x') + "\" -AUTO", AUTO_OPTION_ON},
        {"-KEEP -AUTO \"" + std::string(261, 'x') + "\"", AUTO_OPTION_TOO_LONG},
    };
    for (const Case& c : cases) {
        strcpy(Sfx.TargetFolder, "header");
        EXPECT_EQ(Apply(c.text).option, c.option) << c.text;
    }
}

TEST(ApplyCommandLine, WordsAfterAutoSayWhatToDoWithoutAsking) {
    const std::string p240(240, 'p');
    std::string over260 = "-AUTO C:\\Out -PASSWORDFILE=" + p240;
    struct Case {
        std::string text;
        int existing;          // ExistingFiles afterwards
        const char* password;  // PasswordFile; null: none given
        const char* folder;    // TargetFolder; "keep" = unchanged
    } cases[] = {
        {"-AUTO C:\\Out -OVERWRITE", EXISTING_REPLACE, nullptr, "C:\\Out"},
        {"-AUTO -keep C:\\Out", EXISTING_KEEP, nullptr, "C:\\Out"},
        {"-AUTO C:\\Out -Keep -overwrite", EXISTING_REPLACE, nullptr, "C:\\Out"},
        {"-AUTO C:\\Out -PASSWORDFILE=C:\\pw.txt", EXISTING_ASK, "C:\\pw.txt", "C:\\Out"},
        // the path keeps its case; quotes keep a blank in it
        {"-auto \"-passwordfile=C:\\My Dir\\Pw.txt\" D:\\x", EXISTING_ASK, "C:\\My Dir\\Pw.txt", "D:\\x"},
        {"-AUTO -PASSWORDFILE=\"pw file.txt\" -KEEP", EXISTING_KEEP, "pw file.txt", "keep"},
        {"-AUTO -PASSWORDFILE=", EXISTING_ASK, "", "keep"},
        // whole words only; "/" would be a folder; other words are passed over
        {"-AUTO C:\\Out -OVERWRITES -KEEPER -x", EXISTING_ASK, nullptr, "C:\\Out"},
        {"-AUTO /KEEP", EXISTING_ASK, nullptr, "/KEEP"},
        // in any order, with -AUTO or without
        {"-x -AUTO C:\\Out -KEEP", EXISTING_KEEP, nullptr, "C:\\Out"},
        {"-NOAUTO -KEEP -PASSWORDFILE=p", EXISTING_KEEP, "p", "keep"},
        {"-KEEP", EXISTING_KEEP, nullptr, "keep"},
        {over260, EXISTING_ASK, p240.c_str(), "C:\\Out"},
    };
    for (const Case& c : cases) {
        strcpy(Sfx.TargetFolder, "header");
        Sfx.AutoMode = 0;
        Sfx.ExistingFiles = EXISTING_ASK;
        Applied applied = Apply(c.text);
        EXPECT_EQ(Sfx.ExistingFiles, c.existing) << c.text;
        EXPECT_EQ(applied.fromFile, c.password != nullptr) << c.text;
        EXPECT_EQ(applied.passwordFile, c.password ? c.password : "") << c.text;
        EXPECT_STREQ(Sfx.TargetFolder, std::string(c.folder) == "keep" ? "header" : c.folder) << c.text;
    }
    Sfx.ExistingFiles = EXISTING_ASK;
}

// The words a deployment tool may give, in any order and case, and the
// first word that is none of the options (an automatic run refuses it).
TEST(ReadCommandLine, UnattendedRunsLogsAndUnknownWords) {
    struct Case {
        const char* text;
        int unattended;
        const char* log;      // null: none
        const char* unknown;  // null: none
    } cases[] = {
        {"-SILENT -AUTO \"C:\\Program Files\\x\" -LOG=\"C:\\a b.log\"", UNATTENDED_SILENT, "C:\\a b.log", nullptr},
        {"-log=x.log -progress", UNATTENDED_PROGRESS, "x.log", nullptr},
        {"-PROGRESS -Silent", UNATTENDED_SILENT, nullptr, nullptr},
        {"-silent -PROGRESS", UNATTENDED_SILENT, nullptr, nullptr},
        {"-LANG=de -SILENT", UNATTENDED_SILENT, nullptr, nullptr},
        {"-run=1 -shortcut=C:\\x.exe -info -parent=5 -NOAUTO", UNATTENDED_NONE, nullptr, nullptr},
        // a misspelt word, a word glued to another, a second folder, a word before -AUTO
        {"-SILENT -OVERWRTE", UNATTENDED_SILENT, nullptr, "-OVERWRTE"},
        {"-SILENTLY -x", UNATTENDED_NONE, nullptr, "-SILENTLY"},
        {"-AUTO C:\\a C:\\b", UNATTENDED_NONE, nullptr, "C:\\b"},
        {"C:\\a -AUTO", UNATTENDED_NONE, nullptr, "C:\\a"},
        {"/KEEP -AUTO", UNATTENDED_NONE, nullptr, "/KEEP"},
        {"-LOG", UNATTENDED_NONE, nullptr, "-LOG"},
        {"x-info", UNATTENDED_NONE, nullptr, "x-info"},
    };
    for (const Case& c : cases) {
        CommandLine line = ReadCommandLine(c.text);
        EXPECT_EQ(line.Unattended, c.unattended) << c.text;
        EXPECT_EQ(line.LogFile ? line.LogFile : "(none)", std::string(c.log ? c.log : "(none)")) << c.text;
        EXPECT_EQ(line.Unknown ? line.Unknown : "(none)", std::string(c.unknown ? c.unknown : "(none)")) << c.text;
        EXPECT_EQ(AsksUnattended(line), c.unattended != UNATTENDED_NONE) << c.text;
        ReleaseCommandLine(&line);
    }
}

// The whole value of a text: the user's words apart from the hand-over's,
// whether this is a private copy and the started file, and every option the
// stub acts on. The UTF-16 reading of the same text finds the same words.
TEST(ReadCommandLine, OneValueOfTheWholeText) {
    using W = std::vector<std::string>;
    const std::string started = " -run=1 -shortcut=\"C:\\Dir\\setup.exe\"";
    const std::string folder250 = "C:\\" + std::string(247, 'f');
    struct Case {
        std::string text;
        W words;
        AutoOption option;
        const char* folder;        // null: none
        int existing;
        const char* passwordFile;  // null: none
        bool info;
        int parent;
        bool copy;                 // a private copy: no hand-over
        const char* started;       // the started file; null: none
    } cases[] = {
        {"", W{}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK, nullptr, false, 0, false, nullptr},
        // The hand-over's words are none of the user's: options in the
        // started file's path do not count.
        {"-AUTO \"C:\\a b\" -KEEP -run=1 -shortcut=\"C:\\x -info -parent=5 -AUTO.exe\"", W{"-AUTO", "C:\\a b", "-KEEP"},
         AUTO_OPTION_ON, "C:\\a b", EXISTING_KEEP, nullptr, false, 0, true, "C:\\x -info -parent=5 -AUTO.exe"},
        {"-AUTO \"out13\\\"" + started, W{"-AUTO", "out13\\"}, AUTO_OPTION_ON, "out13\\", EXISTING_ASK, nullptr, false, 0,
         true, "C:\\Dir\\setup.exe"},
        {"-AUTO " + folder250 + started, W{"-AUTO", folder250}, AUTO_OPTION_ON, folder250.c_str(), EXISTING_ASK, nullptr,
         false, 0, true, "C:\\Dir\\setup.exe"},
        // Started by hand: "-run=1" in any case makes a copy, its path only
        // beside "-run=1" as it is written.
        {"-RUN=1 -shortcut=C:\\x.exe", W{"-RUN=1", "-shortcut=C:\\x.exe"}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK,
         nullptr, false, 0, true, nullptr},
        {"-shortcut=\"C:\\a b.exe\" -run=1", W{"-shortcut=C:\\a b.exe", "-run=1"}, AUTO_OPTION_NONE, nullptr,
         EXISTING_ASK, nullptr, false, 0, true, "C:\\a b.exe"},
        {"x-run=1 \"-run=1 \"", W{"x-run=1", "-run=1 "}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK, nullptr, false, 0,
         false, nullptr},
        // The words after -AUTO in either order; of -KEEP and -OVERWRITE the last counts.
        {"-auto -overwrite C:\\Out -keep", W{"-auto", "-overwrite", "C:\\Out", "-keep"}, AUTO_OPTION_ON, "C:\\Out",
         EXISTING_KEEP, nullptr, false, 0, false, nullptr},
        {"/AUTO C:\\Out -Keep -PASSWORDFILE=\"p w.txt\" -OVERWRITE", W{"/AUTO", "C:\\Out", "-Keep", "-PASSWORDFILE=p w.txt",
         "-OVERWRITE"}, AUTO_OPTION_ON, "C:\\Out", EXISTING_REPLACE, "p w.txt", false, 0, false, nullptr},
        {"-AUTO -KEEP", W{"-AUTO", "-KEEP"}, AUTO_OPTION_ON, nullptr, EXISTING_KEEP, nullptr, false, 0, false, nullptr},
        {"\"\" -AUTO", W{"", "-AUTO"}, AUTO_OPTION_ON, nullptr, EXISTING_ASK, nullptr, false, 0, false, nullptr},
        // Too long: the folder is refused, the other words stand.
        {"-AUTO " + std::string(261, 'x') + " -KEEP", W{"-AUTO", std::string(261, 'x'), "-KEEP"}, AUTO_OPTION_TOO_LONG,
         nullptr, EXISTING_KEEP, nullptr, false, 0, false, nullptr},
        {"-NOAUTO C:\\Out -KEEP", W{"-NOAUTO", "C:\\Out", "-KEEP"}, AUTO_OPTION_OFF, nullptr, EXISTING_KEEP, nullptr, false,
         0, false, nullptr},
        // "-info" and "-parent=" as whole words, in lower case only; inside
        // a word or a folder they are nothing; the last number counts.
        {"C:\\my-infos -info", W{"C:\\my-infos", "-info"}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK, nullptr, true, 0,
         false, nullptr},
        {"-INFO -Info -inf -infos", W{"-INFO", "-Info", "-inf", "-infos"}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK, nullptr,
         false, 0, false, nullptr},
        {"\"-parent=  +12\" x-parent=5", W{"-parent=  +12", "x-parent=5"}, AUTO_OPTION_NONE, nullptr, EXISTING_ASK, nullptr,
         false, 12, false, nullptr},
        {"-parent=3 -parent=-4 -PARENT=5", W{"-parent=3", "-parent=-4", "-PARENT=5"}, AUTO_OPTION_NONE, nullptr,
         EXISTING_ASK, nullptr, false, -4, false, nullptr},
        {"-AUTO C:\\my-infodir -parent=77", W{"-AUTO", "C:\\my-infodir", "-parent=77"}, AUTO_OPTION_ON, "C:\\my-infodir",
         EXISTING_ASK, nullptr, false, 77, false, nullptr},
    };
    for (const Case& c : cases) {
        CommandLine line = ReadCommandLine(c.text.c_str());
        W words(line.Words, line.Words + line.Count);
        EXPECT_EQ(words, c.words) << c.text;
        EXPECT_EQ(line.Auto, c.option) << c.text;
        EXPECT_EQ(line.Folder ? line.Folder : "(none)", std::string(c.folder ? c.folder : "(none)")) << c.text;
        EXPECT_EQ(line.ExistingFiles, c.existing) << c.text;
        EXPECT_EQ(line.PasswordFile ? line.PasswordFile : "(none)", std::string(c.passwordFile ? c.passwordFile : "(none)"))
            << c.text;
        EXPECT_EQ(line.Info, c.info) << c.text;
        EXPECT_EQ(line.Parent, c.parent) << c.text;
        EXPECT_EQ(line.HandedOver || line.RunWord, c.copy) << c.text;
        std::string path = line.StartedPath ? std::string(line.StartedPath, line.StartedLength) : "(none)";
        EXPECT_EQ(path, c.started ? c.started : "(none)") << c.text;
        ReleaseCommandLine(&line);

        std::vector<SfxWideChar> wide(c.text.begin(), c.text.end());
        wide.push_back(0);
        CommandWords<SfxWideChar> wideLine = ReadCommandWords(wide.data());
        W wideWords;
        for (int i = 0; i < wideLine.Count; i++) wideWords.emplace_back(wideLine.Words[i], wideLine.Words[i] + lstrlenW(wideLine.Words[i]));
        EXPECT_EQ(wideWords, c.words) << c.text;
        EXPECT_EQ(wideLine.HandedOver || wideLine.RunWord, c.copy) << c.text;
        std::string widePath = wideLine.StartedPath ? std::string(wideLine.StartedPath, wideLine.StartedPath + wideLine.StartedLength) : "(none)";
        EXPECT_EQ(widePath, c.started ? c.started : "(none)") << c.text;
        ReleaseArguments(wideLine.Words);
    }
}
