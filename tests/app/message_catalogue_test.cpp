/*
 * Checks the application string catalogue. It compares every id in each of five languages byte for
 * byte and checks that no other id from -1 to 1000 has a text. It also checks which column each
 * thread locale reads, that LoadAppString follows SetAppStringLocale, and how FillAppName replaces
 * its marker. The expected table drives the first three tests.
 */
#include "common/message_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace tavo {
namespace {

// Every text of the catalogue as the program must show it, in the column order
// English (neutral), German, Spanish, French, Italian; "\n" is a line feed.
struct CatalogueRow {
  int id;
  // One text per locale of kColumnLocales, in the same order.
  std::array<const char*, 5> texts;
};
constexpr uint32_t kColumnLocales[] = {1033, 1031, 1034, 1036, 1040};

// clang-format off
const CatalogueRow kExpectedCatalogue[] = {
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

TEST(MessageCatalogueTest, EveryTextInEveryLanguageByteForByte) {
  // The expected texts keep %1 and %2, so the lookup must return them unfilled.
  for (const CatalogueRow& row : kExpectedCatalogue) {
    for (size_t column = 0; column < row.texts.size(); ++column) {
      EXPECT_EQ(LookupAppString(row.id, kColumnLocales[column], "Tavo"), row.texts[column])
          << "id " << row.id << ", locale " << kColumnLocales[column];
    }
  }
}

TEST(MessageCatalogueTest, NoTextBesideTheCatalogue) {
  std::set<int> ids;
  for (const CatalogueRow& row : kExpectedCatalogue) ids.insert(row.id);
  // Any id that has a text but no row here fails this test, so a new catalogue entry needs a row
  // in the table.
  for (int id = -1; id <= 1000; ++id) {
    if (ids.count(id) != 0) continue;
    for (uint32_t locale : kColumnLocales) {
      EXPECT_EQ(LookupAppString(id, locale, "Tavo"), "") << "id " << id << ", locale " << locale;
    }
  }
}

// The column a thread locale reads: its language's, or the neutral one.
struct LocaleCase {
  uint32_t locale;
  size_t column;
  const char* why;
};
// Column indices into CatalogueRow::texts.
constexpr size_t kEnglish = 0, kGerman = 1, kSpanish = 2, kFrench = 3, kItalian = 4;

TEST(MessageCatalogueTest, ChoosesTheLanguageOfTheThreadLocale) {
  // 3079 reads the German column, while 2055 reads the English one; a locale with no table of its
  // own, such as 1043, reads column 0.
  const LocaleCase cases[] = {
      {1033, kEnglish, "English (United States)"},
      {2057, kEnglish, "English (United Kingdom)"},
      {1031, kGerman, "German (Germany)"},
      {3079, kGerman, "German (Austria) reads German"},
      {2055, kEnglish, "German (Switzerland) is not German (Germany)"},
      {1034, kSpanish, "Spanish"},
      {1036, kFrench, "French"},
      {1040, kItalian, "Italian"},
      {1043, kEnglish, "Dutch has no table of its own"},
  };
  for (const LocaleCase& c : cases) {
    for (const CatalogueRow& row : kExpectedCatalogue) {
      EXPECT_EQ(LookupAppString(row.id, c.locale, "Tavo"), row.texts[c.column])
          << c.why << ", id " << row.id;
    }
    // Ids beside the catalogue's are empty in this language too.
    EXPECT_EQ(LookupAppString(100, c.locale, "Tavo"), "") << c.why;
    EXPECT_EQ(LookupAppString(134, c.locale, "Tavo"), "") << c.why;
  }
}

TEST(MessageCatalogueTest, LoadAppStringUsesTheLocaleSetAtStartUp) {
  // Passes only if no earlier test in this process left a locale other than English set.
  EXPECT_EQ(LoadAppString(107), "Exit");  // before any locale is set
  SetAppStringLocale(3079);
  EXPECT_EQ(LoadAppString(107), "Beenden");
  SetAppStringLocale(1040);
  EXPECT_EQ(LoadAppString(107), "Finito");
  // Restores English so later tests that call LoadAppString read English texts.
  SetAppStringLocale(1033);
}

TEST(MessageCatalogueTest, ApplicationNameReplacesItsMarker) {
  // Every marker is replaced, not only the first.
  EXPECT_EQ(FillAppName("__APPNAME__ Setup (__APPNAME__)", "Tavo"), "Tavo Setup (Tavo)");
  // An empty name just removes the marker.
  EXPECT_EQ(FillAppName("x__APPNAME__", ""), "x");
  // The single-underscore form is not the marker and stays unchanged.
  EXPECT_EQ(FillAppName("no marker _APPNAME_", "Tavo"), "no marker _APPNAME_");
  // The inserted name is not scanned again, so a name that is itself the marker appears once.
  EXPECT_EQ(FillAppName("__APPNAME__", "__APPNAME__"), "__APPNAME__");
}

}  // namespace
}  // namespace tavo
