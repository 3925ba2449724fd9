// The languages of the texts besides English, shared by the stub, mksfx and
// the scripts that build their resources (tools/lang): the code that -LANG=
// and mksfx --languages take, its gettext file under src/resources/po, and
// the Windows language id its resources carry: the language's default
// country, which the stub falls back to for the language's other countries
// (es-MX finds 0x040A, pt-PT the Brazilian texts, zh-HK the traditional).
#pragma once

#define SFX_UI_LANGUAGES(X)    \
    X("de", "de", 0x0407)       \
    X("fr", "fr", 0x040C)       \
    X("es", "es", 0x040A)       \
    X("it", "it", 0x0410)       \
    X("pt-BR", "pt_BR", 0x0416) \
    X("nl", "nl", 0x0413)       \
    X("pl", "pl", 0x0415)       \
    X("ru", "ru", 0x0419)       \
    X("tr", "tr", 0x041F)       \
    X("ja", "ja", 0x0411)       \
    X("zh-CN", "zh_CN", 0x0804) \
    X("zh-TW", "zh_TW", 0x0404) \
    X("ko", "ko", 0x0412)

// The stub's own texts: English (United States).
enum { SFX_ENGLISH_LANGUAGE = 0x0409 };
