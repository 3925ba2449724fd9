// The button "Run Tavrel": finds the archive utility in the registry, as a
// classic installation or as a packaged application started through its
// launcher, and starts it on the file the user started.
#include "launch/launcher.h"

#include <windows.h>
#include <shellapi.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "state/sfx_state.h"

enum {
    COMMAND_LIMIT = 520,      // the registered open command
    VALUE_NAME_BUFFER = 260,        // value names under OpenWithProgids
    VALUE_LIMIT = 259,        // application identifier, package-relative executable
    ARCHIVE_LIMIT = SFX_PATH_LIMIT,  // the archive path
    KEY_BUFFER = VALUE_NAME_BUFFER + 16,
    // Room for the longest archive path and executable in every format, so
    // that the utility is never handed a cut path.
    PARAMETERS_BUFFER = 2 * VALUE_LIMIT + ARCHIVE_LIMIT + 96,
};

// Our own texts are ASCII, kept narrow (half the bytes) and widened where
// they are used.
static const char kClassicCommand[] = "tavrel\\shell\\open\\command";
static const char kCloudProgids[] = ".qvcloud\\OpenWithProgids";
static const char kPlaceholder[] = " \"%1";
static const char kPackagedLauncher[] = "TavrelUWPHelper.exe";
static const char kMakerPrefix[] = "TavrelComputing.";
static const char kRunExeDelimiter[] = "{20083F0D-D8B0-49E2-B454-D6DA05DFFB81}";
enum { ASCII_BUFFER = sizeof kRunExeDelimiter };

static WCHAR AsciiUpper(WCHAR c) { return c >= 'a' && c <= 'z' ? (WCHAR)(c - 'a' + 'A') : c; }

// At most capacity characters with the terminator: our texts fit.
static void Widen(WCHAR* out, int capacity, const char* text) {
    while (--capacity > 0 && *text) *out++ = (unsigned char)*text++;
    *out = 0;
}

static bool StartsWithNoCase(const WCHAR* text, const char* prefix) {
    for (; *prefix; text++, prefix++)
        if (AsciiUpper(*text) != AsciiUpper(*prefix)) return false;
    return true;
}

// Appends text to out (capacity characters with the terminator); false, out
// unchanged in length, when it does not fit.
static bool Append(WCHAR* out, int capacity, const WCHAR* text) {
    int have = lstrlenW(out), add = lstrlenW(text);
    if (have + add + 1 > capacity) return false;
    lstrcpyW(out + have, text);
    return true;
}

// The same for a text of ours.
static bool Append(WCHAR* out, int capacity, const char* text) {
    int have = lstrlenW(out), add = lstrlenA(text);
    if (have + add + 1 > capacity) return false;
    Widen(out + have, add + 1, text);
    return true;
}

// A string value (REG_SZ) of HKEY_CLASSES_ROOT\key, at most capacity - 1
// characters; a longer one or one of another type counts as missing.
static bool ReadString(const WCHAR* key, const char* name, WCHAR* out, int capacity) {
    WCHAR wideName[ASCII_BUFFER];
    if (name) Widen(wideName, ASCII_BUFFER, name);
    HKEY opened;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = (DWORD)(capacity * sizeof(WCHAR));
    LONG status = RegQueryValueExW(opened, name ? wideName : NULL, NULL, &type, (BYTE*)out, &bytes);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    DWORD chars = bytes / sizeof(WCHAR);
    // The stored terminator may be missing; a value that fills the buffer
    // without one did not fit.
    if (chars > 0 && out[chars - 1] == 0) return true;
    if ((int)chars >= capacity) return false;
    out[chars] = 0;
    return true;
}

bool FindPackagedUtility(SfxWideChar* buffer, int size) {
    HKEY progids;
    WCHAR progidsKey[ASCII_BUFFER];
    Widen(progidsKey, ASCII_BUFFER, kCloudProgids);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, progidsKey, 0, KEY_QUERY_VALUE, &progids) != ERROR_SUCCESS) return false;
    bool found = false;
    for (DWORD index = 0; !found; index++) {
        WCHAR name[VALUE_NAME_BUFFER];
        DWORD nameLength = VALUE_NAME_BUFFER;
        if (RegEnumValueW(progids, index, name, &nameLength, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        if (nameLength <= 4 || !StartsWithNoCase(name, "AppX")) continue;
        WCHAR key[KEY_BUFFER], identifier[VALUE_LIMIT + 1];
        key[0] = 0;
        if (!Append(key, KEY_BUFFER, name) || !Append(key, KEY_BUFFER, "\\Application")) continue;
        if (!ReadString(key, "AppUserModelID", identifier, VALUE_LIMIT + 1)) continue;
        if (!StartsWithNoCase(identifier, kMakerPrefix)) continue;
        key[0] = 0;
        if (!Append(key, KEY_BUFFER, name) || !Append(key, KEY_BUFFER, "\\Shell\\open")) continue;
        found = ReadString(key, "PackageRelativeExecutable", buffer, size);
    }
    RegCloseKey(progids);
    return found;
}

static void TellNotFound() {
    ShowBox(Sfx.MainWindow, LoadMessage(MSG_UTILITY_NOT_FOUND), NULL, MB_OK);
}

bool RunUtility() {
    // The key state that came with the click, not the keyboard's state now.
    if (GetKeyState(VK_SHIFT) < 0) {
        TellNotFound();
        return false;
    }
    // In a private copy the utility gets the file the user started, never
    // the copy that is deleted when this process ends.
    const SfxWideChar* source = Sfx.OriginalProgramPath[0] ? Sfx.OriginalProgramPath : Sfx.ProgramPathWide;
    if (lstrlenW(source) > ARCHIVE_LIMIT) return false;
    WCHAR archive[ARCHIVE_LIMIT + 1], folder[ARCHIVE_LIMIT + 1];
    lstrcpyW(archive, source);
    lstrcpyW(folder, archive);
    WCHAR* lastSeparator = NULL;
    for (WCHAR* p = folder; *p; p++)
        if (*p == '\\' || *p == '/') lastSeparator = p;
    if (lastSeparator) {
        // A root folder keeps its separator.
        lastSeparator[lastSeparator > folder && lastSeparator[-1] == ':' ? 1 : 0] = 0;
    } else {
        folder[0] = 0;
    }

    WCHAR program[COMMAND_LIMIT + 1], parameters[PARAMETERS_BUFFER];
    parameters[0] = 0;
    WCHAR classicKey[ASCII_BUFFER];
    Widen(classicKey, ASCII_BUFFER, kClassicCommand);
    if (ReadString(classicKey, NULL, program, COMMAND_LIMIT + 1)) {
        for (WCHAR* p = program; *p; p++) {
            if (p[0] == kPlaceholder[0] && p[1] == kPlaceholder[1] && p[2] == kPlaceholder[2] && p[3] == kPlaceholder[3]) {
                *p = 0;
                break;
            }
        }
        if (!Append(parameters, PARAMETERS_BUFFER, "\"") || !Append(parameters, PARAMETERS_BUFFER, archive) ||
            !Append(parameters, PARAMETERS_BUFFER, "\""))
            return false;
    } else {
        WCHAR executable[VALUE_LIMIT + 1];
        if (!FindPackagedUtility(executable, VALUE_LIMIT + 1)) {
            TellNotFound();
            return false;
        }
        Widen(program, COMMAND_LIMIT + 1, kPackagedLauncher);
        if (!Append(parameters, PARAMETERS_BUFFER, "RunExe") ||
            !Append(parameters, PARAMETERS_BUFFER, kRunExeDelimiter) ||
            !Append(parameters, PARAMETERS_BUFFER, executable) ||
            !Append(parameters, PARAMETERS_BUFFER, kRunExeDelimiter) ||
            !Append(parameters, PARAMETERS_BUFFER, "\"") || !Append(parameters, PARAMETERS_BUFFER, archive) ||
            !Append(parameters, PARAMETERS_BUFFER, "\""))
            return false;
    }

    // A spanned set's volumes are named ".ZIP": the utility is handed that
    // name instead of the program file's.
    uint32_t flags = SfxRecord.StubFlags;
    int length = lstrlenW(parameters);
    if ((flags & SFX_SPANNED) && !(flags & SFX_EXE_VOLUMES) && length >= 4) {
        parameters[length - 4] = 'z';
        parameters[length - 3] = 'i';
        parameters[length - 2] = 'p';
    }

    HINSTANCE result = ShellExecuteW(NULL, NULL, program, parameters, folder[0] ? folder : NULL, SW_SHOWNORMAL);
    return (INT_PTR)result > 32;
}
