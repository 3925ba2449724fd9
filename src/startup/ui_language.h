// The language of the texts and dialogs: "-LANG=xx", the file's default, or
// the user's own, as far as the file holds it.
#pragma once

// The thread's language for the string table and the dialogs: the one that
// "-LANG=xx" in the argument text names by the system's locale names (de,
// pt-BR, zh-TW, ...), else the record's, else the user's interface
// language; when the file does not hold it, its form for the language's
// default country, else English. A name the system does not know means
// English.
void ChooseUiLanguage(const char* arguments);
