// The stub's texts in other languages: the string tables and dialogs that
// the build made from src/resources/po (tools/lang/sfxlang.py), which mksfx
// writes into the output's resources beside the stub's English ones.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "pe_resources.h"

// Every language mksfx carries, by its code (de, pt-BR, ...); English aside.
std::vector<std::string> LanguageCodes();

// The language id that a code names (letters in any case, "_" for "-"):
// its resources' id, English's for "en"; 0 for no language.
uint16_t LanguageIdOf(const std::string& code);
// The code as LanguageCodes() spells it, "en" for English.
std::string LanguageCodeOf(uint16_t id);

// The languages of a --languages list ("de,fr,ja"; "all"; "en" alone, or
// among others, adds none); empty and the problem in *problem, naming the
// code, when one names no language.
std::vector<std::string> ParseLanguageList(const std::string& text, std::string* problem);

// The resources of those languages: each a string table (every text the
// stub loads) and its dialogs.
std::vector<Resource> LanguageResources(const std::vector<std::string>& codes);

// resources with those of languages added; a leaf of the same type, name and
// language that is there already gives way.
void AddLanguageResources(std::vector<Resource>& resources, const std::vector<std::string>& codes);
