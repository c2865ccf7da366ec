/*
 * Holds every user-visible text as a row of per-language strings and answers lookups by id and
 * locale. The two setters store a locale and an application name in one shared Settings object.
 * LoadAppString reads that object and hands both to LookupAppString. LookupAppString picks a
 * column through ColumnOf, falls back along a fixed chain of locales, and passes the text it finds
 * through FillAppName. FormatAppString fills numbered placeholders and is not part of the lookup,
 * so callers apply it to the text they get back.
 */
#include "common/message_catalogue.h"

#include <array>
#include <optional>
#include <utility>

namespace tavo {
namespace {

// The lookup chain uses these. Austrian German is first sent to German, and the last try uses
// kEnglishUnitedKingdom, which matches no column and so reads the neutral one.
constexpr uint32_t kGermanAustria = 3079;
constexpr uint32_t kGerman = 1031;
constexpr uint32_t kEnglishUnitedKingdom = 2057;
// The starting locale matches no column, so until SetAppStringLocale is called every lookup reads
// the neutral column.
constexpr uint32_t kNeutralLocale = 1033;

// Columns of the catalogue, in this order.
constexpr std::array<uint16_t, 5> kLanguages = {0 /* neutral */, 1031, 1034, 1036, 1040};

// A row given fewer texts than there are columns has the rest left null. Find treats a null text
// as missing, so the lookup falls back to the next locale.
struct CatalogueRow {
  int id;
  std::array<const char*, kLanguages.size()> texts;
};

// One text a line, in the column order above.
// clang-format off
constexpr CatalogueRow kCatalogue[] = {
    {101,
     {"&Info about setup...",
      "&Info über setup...",
      "&Información sobre el Setup...",
      "&Info sur l'installation des données Tavo",
      "Informazioni sul programma di installazione"}},
    {102,
     {"Canceled by user.",
      "Setup wurde vom Benutzer abgebrochen.",
      "Setup ha sido cancelado por el usuario.",
      "Le Setup a été interrompu par l'utilisateur.",
      "Annullato dall'utente."}},
    {103,
     {"Setup successfully completed.",
      "Setup wurde erfolgreich durchgeführt.",
      "Setup completado correctamente.",
      "Le Setup a été exécuté avec succès.",
      "Installazione completata con successo"}},
    {104,
     {"Do you really want to cancel the operation?",
      "Wollen Sie den Vorgang wirklich abbrechen?",
      "Desea Ud. realmente cancelar la operación?",
      "Souhaitez vous vraiment interrompre le processus?",
      "Siete sicuri di voler interrompere l'operazione?"}},
    {105,
     {"Not enough disk space, required disk space: %1 MB\navailable disk space: %2 MB",
      "Für Kopiervorgang steht nicht genügend Festplattenspeicher zur Verfügung.\nBenötigter Speicherplatz: %1 MB\nVerfügbarer Speicherplatz: %2 MB",
      "El disco duro no tiene suficiente memoria libre para poder ejecutar el proceso de copia de datos.\nCapacidad de memoria requerida: %1 MB\nCapacidad de memoria existente: %2 MB",
      "Pour le processus de copie la place disque est insuffisante.\nPlace disque nécessaire : %1 Mo\nPlace disque disponible : %2 Mo",
      "Spazio su disco insufficiente, spazio richiesto: %1 MB spazio disponibile: %2 MB"}},
    {106,
     {"Please wait while installing data.",
      "Bitte warten Sie, während Daten auf dem Computer installiert werden.",
      "Espere por favor, mientras el proceso de instalación de datos es llevado a cabo.",
      "Veuillez patientez SVP, pendant toute la durée de l'installation des données sur votre ordinateur.",
      "Prego attendere. Installazione in corso."}},
    {107,
     {"Exit",
      "Beenden",
      "Finalizar",
      "Terminer",
      "Finito"}},
    {108,
     {"Preparing installation ...",
      "Die Installation wird vorbereitet ...",
      "La instalación esta siendo iniciada...",
      "Préparation de l'installation ...",
      "Preparazione all'installazione in corso..."}},
    {109,
     {"CD %1",
      "CD %1",
      "CD %1",
      "CD %1",
      "CD %1"}},
    {110,
     {"Not supported version !",
      "Nicht unterstützte Version !",
      "Versión no soportada!",
      "Version non supportée !",
      "Versione non supportata !"}},
    {111,
     {"OK",
      "OK",
      "OK",
      "OK",
      "OK"}},
    {112,
     {"Cancel",
      "Abbrechen",
      "Cancelar",
      "Annuler",
      "Annulla"}},
    {113,
     {"Start installing data ?",
      "Soll das Tavo Daten Update jetzt durchgeführt werden?",
      "¿Desea instalar ahora la actualización de datos de Tavo?",
      "La mise à jour des données TAVO doit t-elle être faite maintenant?",
      "Iniziale installazione ?"}},
    {114,
     {"Tavo Data Setup",
      "Tavo Daten Setup",
      "Tavo Daten Setup",
      "Tavo Daten Setup",
      "Tavo Daten Setup"}},
    {115,
     {"No Tavowin- Server. Installation not allowed !",
      "Kein Tavowin- Server. Installation nicht erlaubt !",
      "No Tavowin- Server. Installation not allowed !",
      "No Tavowin- Server. Installation not allowed !",
      "No Tavowin- Server. Installation not allowed !"}},
    {116,
     {"No Administrator-Rights. Installation not allowed !",
      "Keine Administrator-Rechte. Installation nicht erlaubt !",
      "No Administrator-Rights. Installation not allowed !",
      "No Administrator-Rights. Installation not allowed !",
      "No Administrator-Rights. Installation not allowed !"}},
    {133,
     {"Status :",
      "Kopierstatus :",
      "Status del proceso de copia:",
      "Statut de la copie :",
      "Stato :"}},
};
// clang-format on

struct Settings {
  uint32_t threadLocale = kNeutralLocale;
  std::string appName;
};

// A single function-local instance, created on first use, that the two setters write and
// LoadAppString reads.
Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

// The column of a language; a language without a table of its own reads the
// neutral column.
size_t ColumnOf(uint32_t locale) {
  // Only the low 16 bits of the locale are compared. Column 0 is skipped because it is the
  // fallback anyway. For example, 1031 gives column 1, and any unlisted value gives 0.
  const auto language = static_cast<uint16_t>(locale & 0xFFFF);
  for (size_t column = 1; column < kLanguages.size(); ++column) {
    if (kLanguages[column] == language) return column;
  }
  return 0;
}

// Scans the rows in order and the first row with the id wins. An id in no row, or a null or empty
// text in the chosen column, gives nullopt so the caller can try the next locale.
std::optional<std::string> Find(int id, uint32_t locale) {
  for (const CatalogueRow& row : kCatalogue) {
    if (row.id != id) continue;
    const char* text = row.texts[ColumnOf(locale)];
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace

void SetAppStringLocale(uint32_t threadLocale) { CurrentSettings().threadLocale = threadLocale; }

void SetAppStringName(std::string appName) { CurrentSettings().appName = std::move(appName); }

std::string LoadAppString(int id) {
  const Settings& settings = CurrentSettings();
  return LookupAppString(id, settings.threadLocale, settings.appName);
}

std::string LookupAppString(int id, uint32_t threadLocale, std::string_view appName) {
  std::optional<std::string> text;
  // The order is German for Austrian German, then the locale itself, then kEnglishUnitedKingdom,
  // whose column is the neutral one. For example, locale 1036 with id 107 gives "Terminer". Id 200
  // is in no row, so all three tries fail and the result is empty.
  if (threadLocale == kGermanAustria) text = Find(id, kGerman);
  if (!text) text = Find(id, threadLocale);
  if (!text) text = Find(id, kEnglishUnitedKingdom);
  return text ? FillAppName(*text, appName) : std::string();
}

std::string FillAppName(std::string_view text, std::string_view appName) {
  static constexpr std::string_view kMarker = "__APPNAME__";
  std::string out;
  size_t pos = 0;
  // Each pass copies the text up to the marker, then the name, and resumes after the marker. For
  // example, "Run __APPNAME__ now" with "Tavo" gives "Run Tavo now". An empty name just removes
  // every marker.
  for (size_t found; (found = text.find(kMarker, pos)) != std::string_view::npos;
       pos = found + kMarker.size()) {
    out.append(text.substr(pos, found - pos));
    out.append(appName);
  }
  out.append(text.substr(pos));
  return out;
}

std::string FormatAppString(std::string_view text, const std::vector<std::string>& args) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only one digit after '%' counts, and only when there is an argument for it. With args {"2"},
    // "CD %1" gives "CD 2", "%2" stays as written, and "%10" gives "20". A lone '%' at the end is
    // copied as it is.
    const bool placeholder = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' &&
                             text[i + 1] <= '9' &&
                             static_cast<size_t>(text[i + 1] - '1') < args.size();
    if (!placeholder) {
      result += text[i];
      continue;
    }
    result += args[static_cast<size_t>(text[i + 1] - '1')];
    // Skips the digit already used. The inserted argument is not scanned again, so a "%1" inside
    // an argument stays as written.
    ++i;
  }
  return result;
}

}  // namespace tavo
