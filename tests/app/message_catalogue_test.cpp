#include "app/message_catalogue.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

struct LookupCase {
  uint32_t locale;
  int id;
  const char* expected;
};

TEST(MessageCatalogueTest, ChoosesTheLanguageOfTheThreadLocale) {
  const LookupCase cases[] = {
      {3079, 102, "Setup wurde vom Benutzer abgebrochen."},  // German (Austria) reads German
      {1031, 107, "Beenden"},
      {1043, 102, "Canceled by user."},  // Dutch has no table of its own
      {1036, 133, "Statut de la copie :"},
      {1034, 112, "Cancelar"},
      {1040, 103, "Installazione completata con successo"},
      {2055, 107, "Exit"},  // German (Switzerland) is not German (Germany)
      {1033, 114, "Tavo Data Setup"},
      {2057, 111, "OK"},
      {3079, 105,
       "F\xC3\xBCr Kopiervorgang steht nicht gen\xC3\xBCgend Festplattenspeicher zur "
       "Verf\xC3\xBCgung.\nBen\xC3\xB6tigter Speicherplatz: %1 MB\nVerf\xC3\xBCgbarer "
       "Speicherplatz: %2 MB"},
      {1033, 105, "Not enough disk space, required disk space: %1 MB\navailable disk space: %2 MB"},
      {1036, 113,
       "La mise \xC3\xA0 jour des donn\xC3\xA9"
       "es TAVO doit t-elle \xC3\xAAtre faite maintenant?"},
      {1034, 116, "No Administrator-Rights. Installation not allowed !"},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(LookupAppString(c.id, c.locale, "Tavo"), c.expected) << c.locale << "/" << c.id;
  }
}

TEST(MessageCatalogueTest, EveryIdHasATextInEveryLanguage) {
  const int ids[] = {101, 102, 103, 104, 105, 106, 107, 108, 109,
                     110, 111, 112, 113, 114, 115, 116, 133};
  for (uint32_t locale : {1033u, 1031u, 1034u, 1036u, 1040u}) {
    for (int id : ids) EXPECT_NE(LookupAppString(id, locale, ""), "") << locale << "/" << id;
  }
  EXPECT_NE(LookupAppString(101, 1031, ""), LookupAppString(101, 1033, ""));
}

TEST(MessageCatalogueTest, UnknownIdIsEmptyInEveryLanguage) {
  for (uint32_t locale : {1033u, 3079u, 1036u, 1043u}) {
    EXPECT_EQ(LookupAppString(100, locale, "Tavo"), "");
    EXPECT_EQ(LookupAppString(134, locale, "Tavo"), "");
  }
}

TEST(MessageCatalogueTest, LoadAppStringUsesTheLocaleSetAtStartUp) {
  EXPECT_EQ(LoadAppString(107), "Exit");  // before any locale is set
  SetAppStringLocale(3079);
  EXPECT_EQ(LoadAppString(107), "Beenden");
  SetAppStringLocale(1040);
  EXPECT_EQ(LoadAppString(107), "Finito");
  SetAppStringLocale(1033);
}

TEST(MessageCatalogueTest, ApplicationNameReplacesItsMarker) {
  EXPECT_EQ(FillAppName("__APPNAME__ Setup (__APPNAME__)", "Tavo"), "Tavo Setup (Tavo)");
  EXPECT_EQ(FillAppName("x__APPNAME__", ""), "x");
  EXPECT_EQ(FillAppName("no marker _APPNAME_", "Tavo"), "no marker _APPNAME_");
  EXPECT_EQ(FillAppName("__APPNAME__", "__APPNAME__"), "__APPNAME__");
}

}  // namespace
}  // namespace tavo
