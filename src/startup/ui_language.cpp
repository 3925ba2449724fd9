// -LANG=, and the choice among the languages that mksfx put into the file.
// LoadString and DialogBoxParam take the thread's language: Windows its
// interface language, Wine (whose SetThreadUILanguage does nothing) its
// locale, and both only for an id exactly as the resources carry it.
#include "startup/ui_language.h"

#include <windows.h>

#include <string.h>

#include "format/ui_languages.h"
#include "resources/resource_ids.h"
#include "state/sfx_state.h"

enum { LOCALE_NAME_ROOM = 16 };

typedef LCID(WINAPI* LocaleNameToLcidFn)(LPCWSTR, DWORD);
typedef LANGID(WINAPI* SetThreadUiLanguageFn)(LANGID);

// Both from Windows Vista on; before it -LANG= means English and the
// thread's locale alone chooses.
static FARPROC KernelFunction(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

static LANGID AskedLanguage(const char* arguments) {
    const char* name = arguments;
    while (strncmp(name, "-LANG=", 6))
        if (!*name++) return SfxRecord.Language;
    name += 6;
    // Locale names are ASCII, and end at a blank; a longer word is none,
    // and cut it stays none.
    WCHAR wide[LOCALE_NAME_ROOM];
    int i = 0;
    for (; i < LOCALE_NAME_ROOM - 1 && name[i] > ' '; i++) wide[i] = name[i];
    wide[i] = 0;
    LocaleNameToLcidFn toLcid = (LocaleNameToLcidFn)(void*)KernelFunction("LocaleNameToLCID");
    LANGID language = toLcid ? LANGIDFROMLCID(toLcid(wide, 0)) : 0;
    return language ? language : SFX_ENGLISH_LANGUAGE;
}

static bool Holds(LANGID language) {
    return FindResourceExA(NULL, (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(IDD_MAIN), language) != NULL;
}

void ChooseUiLanguage(const char* arguments) {
    LANGID language = AskedLanguage(arguments);
    if (!language) language = GetUserDefaultUILanguage();
    if (!Holds(language)) language = MAKELANGID(PRIMARYLANGID(language), SUBLANG_DEFAULT);
    if (!Holds(language)) language = SFX_ENGLISH_LANGUAGE;
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    SetThreadUiLanguageFn setUi = (SetThreadUiLanguageFn)(void*)KernelFunction("SetThreadUILanguage");
    if (setUi) setUi(language);
}
