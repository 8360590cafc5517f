// The process locale. Front ends name locales the Windows way ("english-us",
// "German_Germany.1252"); names the system does not know are looked up in a
// table of common Windows names and tried as their installed equivalents.
// Numbers are always read and written in the "C" locale.
#include <cctype>
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "run/launcher.hpp"

namespace kalvo {

namespace {

// Each row maps one lower-case spelling to a language_TERRITORY base. LocaleCandidates adds the
// encoding suffixes to that base.
struct WindowsLocale {
  const char* name;   // lower case
  const char* glibc;  // language_TERRITORY
};

// Windows language and country strings and their usual abbreviations.
constexpr WindowsLocale kWindowsLocales[] = {
    {"english", "en_US"},
    {"english-us", "en_US"},
    {"english-american", "en_US"},
    {"american", "en_US"},
    {"american english", "en_US"},
    {"american-english", "en_US"},
    {"enu", "en_US"},
    {"us", "en_US"},
    {"usa", "en_US"},
    {"america", "en_US"},
    {"united states", "en_US"},
    {"english_united states", "en_US"},
    {"english-uk", "en_GB"},
    {"eng", "en_GB"},
    {"uk", "en_GB"},
    {"britain", "en_GB"},
    {"great britain", "en_GB"},
    {"united kingdom", "en_GB"},
    {"english_united kingdom", "en_GB"},
    {"english-can", "en_CA"},
    {"enc", "en_CA"},
    {"english_canada", "en_CA"},
    {"english-aus", "en_AU"},
    {"ena", "en_AU"},
    {"english_australia", "en_AU"},
    {"english-nz", "en_NZ"},
    {"enz", "en_NZ"},
    {"english_new zealand", "en_NZ"},
    {"english-ire", "en_IE"},
    {"eni", "en_IE"},
    {"english_ireland", "en_IE"},
    {"english_india", "en_IN"},
    {"german", "de_DE"},
    {"deu", "de_DE"},
    {"german_germany", "de_DE"},
    {"german-swiss", "de_CH"},
    {"des", "de_CH"},
    {"german_switzerland", "de_CH"},
    {"german-austrian", "de_AT"},
    {"dea", "de_AT"},
    {"german_austria", "de_AT"},
    {"french", "fr_FR"},
    {"fra", "fr_FR"},
    {"french_france", "fr_FR"},
    {"french-canadian", "fr_CA"},
    {"frc", "fr_CA"},
    {"french_canada", "fr_CA"},
    {"french-swiss", "fr_CH"},
    {"frs", "fr_CH"},
    {"french-belgian", "fr_BE"},
    {"frb", "fr_BE"},
    {"spanish", "es_ES"},
    {"esp", "es_ES"},
    {"spanish_spain", "es_ES"},
    {"spanish-mexican", "es_MX"},
    {"esm", "es_MX"},
    {"italian", "it_IT"},
    {"ita", "it_IT"},
    {"italian_italy", "it_IT"},
    {"dutch", "nl_NL"},
    {"nld", "nl_NL"},
    {"portuguese", "pt_PT"},
    {"ptg", "pt_PT"},
    {"portuguese-brazilian", "pt_BR"},
    {"ptb", "pt_BR"},
    {"swedish", "sv_SE"},
    {"sve", "sv_SE"},
    {"norwegian", "nb_NO"},
    {"nor", "nb_NO"},
    {"danish", "da_DK"},
    {"dan", "da_DK"},
    {"finnish", "fi_FI"},
    {"fin", "fi_FI"},
    {"polish", "pl_PL"},
    {"plk", "pl_PL"},
    {"czech", "cs_CZ"},
    {"csy", "cs_CZ"},
    {"russian", "ru_RU"},
    {"rus", "ru_RU"},
    {"japanese", "ja_JP"},
    {"jpn", "ja_JP"},
    {"korean", "ko_KR"},
    {"kor", "ko_KR"},
    {"chinese", "zh_CN"},
    {"chinese-simplified", "zh_CN"},
    {"chs", "zh_CN"},
    {"chinese-traditional", "zh_TW"},
    {"cht", "zh_TW"},
};

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values. Case
// folding follows whatever locale is current at the call.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// This is an exact, linear match against the lowered name, and the first row that matches wins. It
// returns null when no row matches, so callers fall back to the next rule.
const char* LookUp(std::string_view lowered) {
  for (const WindowsLocale& entry : kWindowsLocales) {
    if (lowered == entry.name) return entry.glibc;
  }
  return nullptr;
}

// An empty text is not alphabetic, so "-US" and "en-" are both rejected by the dash rule below.
bool IsAlpha(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Worked example for "German_Germany.1252": it is lowered and cut at the dot to "german_germany",
// which the table maps to de_DE. The result is then {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}. An
// unknown name yields an empty list.
std::vector<std::string> LocaleCandidates(std::string_view name) {
  std::string base;
  std::string lowered = Lower(name);
  // "Language_Country.1252": the code page says nothing on Linux.
  if (const std::size_t dot = lowered.find('.'); dot != std::string::npos) {
    lowered.resize(dot);
  }
  if (const char* found = LookUp(lowered)) {
    base = found;
  } else if (const std::size_t under = lowered.find('_'); under != std::string::npos) {
    if (const char* language = LookUp(lowered.substr(0, under))) base = language;
  }
  if (base.empty()) {
    // Windows also takes "en-US" for en_US.
    const std::size_t dash = name.find('-');
    if (dash != std::string_view::npos && name.find('.') == std::string_view::npos) {
      const std::string_view language = name.substr(0, dash);
      const std::string_view territory = name.substr(dash + 1);
      if (IsAlpha(language) && language.size() <= 3 && IsAlpha(territory) &&
          territory.size() == 2) {
        base = Lower(language) + "_";
        for (char c : territory) {
          base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
      }
    }
  }
  if (base.empty()) return {};
  // The order matters: SetLocale tries these candidates in turn and keeps the first that setlocale
  // accepts, so the UTF-8 spellings are preferred over the bare base.
  return {base + ".UTF-8", base + ".utf8", base};
}

void SetLocale(std::string_view name) {
  // An empty name changes nothing and prints nothing, so the locale already in force stays.
  if (name.empty()) return;
  const std::string requested(name);
  std::printf("Requested locale = %s\n", requested.c_str());

  std::string current;
  // The name exactly as given is tried first; the candidate list is only used when the system
  // rejects it.
  if (const char* set = std::setlocale(LC_ALL, requested.c_str())) {
    // The name setlocale returns is copied at once, because a later setlocale call may overwrite
    // that text.
    current = set;
  } else {
    for (const std::string& candidate : LocaleCandidates(name)) {
      if (const char* set = std::setlocale(LC_ALL, candidate.c_str())) {
        current = set;
        break;
      }
    }
  }
  // Numbers are always read and written with a decimal point.
  std::setlocale(LC_NUMERIC, "C");
  // An empty name here means neither the requested name nor any candidate was accepted. LC_NUMERIC
  // has still been set to "C" just above.
  if (current.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "Warning: Unable to change the locale.\n");
  } else {
    std::printf("Current locale = %s\n", current.c_str());
  }
}

}  // namespace kalvo
