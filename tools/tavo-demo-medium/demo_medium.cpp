// The built-in demo medium. It is made for the demo installation of scripts/demo.sh
// (configuration A-1-35-4120-3: data version 35, media HS2, RL/WI and SLP, brands K
// and L of the codes K..Q, languages de-DE and en-GB, no GH mode) and shows on it:
// - cabinets that fit the installation and cabinets of another brand (WI.M), language
//   (WI.K.FR), medium (FISH) or chain variant (GH, GHDB), which are passed over;
// - a cabinet that the control file's item refuses (SLP);
// - the HS2 version chain: the complete data set, updates 1-12 (under the chain's second
//   name TPL), 13 and 16-20, and a database at 13; on a fresh installation the chain
//   keeps the data set and the updates up to 13, and discards 16-20 (a gap after 13)
//   and the database (it does not follow the installed one);
// - disc 2, found beside disc 1 without a prompt;
// - a Jet database (a SQLite file) whose rows of other languages and brands the SQL
//   maintenance statements delete, and another MDB-named file;
// - commands in all four stages: notes in the product's log directory, registry
//   values, removal of configuration entries and of leftover files.
#include "medium_description.h"

namespace tavo {

const char* const kDemoMediumDescription = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<medium>
  <!-- Disc 1 -->
  <cab name="HS2._.DE.CAB" disk="1" version="2010-03-01 06:00:00">
    <file name="data\hs2\de\repair-texts.txt">HS2 repair texts (German): complete data set of 2010-03-01
</file>
    <file name="data\hs2\HS2TEXT.MDB" size="2048"/>
  </cab>
  <cab name="TPL._.DE#EH~01.CAB" disk="1" version="2010-06-01 06:00:00">
    <version name="version\HS2\HS2._.DE#EH.XML" start="1" end="12"
             startdate="2010-03-08 06:00:00" enddate="2010-06-01 06:00:00"/>
    <file name="data\hs2\de\repair-texts.txt">HS2 repair texts (German): updates 1 to 12, export of 2010-06-01
</file>
  </cab>
  <cab name="HS2._.DE#EH~02.CAB" disk="1" version="2010-09-01 06:00:00">
    <version name="version\HS2\HS2._.DE#EH.XML" start="16" end="20"
             startdate="2010-07-12 06:00:00" enddate="2010-09-01 06:00:00"/>
    <file name="data\hs2\de\repair-texts.txt">HS2 repair texts (German): updates 16 to 20, export of 2010-09-01
</file>
    <file name="data\hs2\de\recalls.txt">HS2 recalls (German), new with update 16
</file>
  </cab>
  <cab name="HS2._.DE#GH~01.CAB" disk="1" version="2010-06-01 06:00:00">
    <version name="version\HS2\HS2._.DE#GH.XML" start="1" end="12"
             startdate="2010-03-08 06:00:00" enddate="2010-06-01 06:00:00"/>
    <file name="data\hs2\de\repair-texts-gh.txt">HS2 repair texts (German), GH variant: updates 1 to 12
</file>
  </cab>
  <cab name="KDS.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\kds\parts-catalogue.txt">Parts catalogue of 2010-06-15
</file>
    <database name="data\IPSVRAP.MDB"><![CDATA[
      CREATE TABLE SPRACHKENNZEICHEN (SPRACHKENNZEICHEN TEXT PRIMARY KEY, NAME TEXT);
      INSERT INTO SPRACHKENNZEICHEN VALUES
        ('de-DE', 'Deutsch'), ('en-GB', 'English'), ('fr-FR', 'Francais');
      CREATE TABLE FI_APOS (MARKE TEXT, NAME TEXT);
      INSERT INTO FI_APOS VALUES ('K', 'brand K'), ('L', 'brand L'), ('M', 'brand M');
    ]]></database>
  </cab>
  <cab name="WI.K.DE.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\wi\k\de\workshop-manual.txt">Workshop manual, brand K, German
</file>
  </cab>
  <cab name="WI.M.DE.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\wi\m\de\workshop-manual.txt">Workshop manual, brand M, German
</file>
  </cab>
  <cab name="WI.K.FR.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\wi\k\fr\workshop-manual.txt">Workshop manual, brand K, French
</file>
  </cab>
  <cab name="FISH._.DE.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\fish\de\fault-finder.txt">Fault finder, German
</file>
  </cab>
  <cab name="SLP._.DE.CAB" disk="1" version="2010-06-15 06:00:00">
    <file name="data\slp\de\service-plans.txt">Service plans, German
</file>
  </cab>

  <!-- Disc 2 -->
  <cab name="HS2._.DE#EH0013.CAB" disk="2" version="2010-07-01 06:00:00">
    <file name="data\hs2\de\repair-texts.txt">HS2 repair texts (German): update 13, export of 2010-07-01
</file>
  </cab>
  <cab name="HS2._.DE#EHDB0013.CAB" disk="2" version="2010-07-01 06:00:00">
    <file name="data\hs2\HS2TEXT.MDB" size="3072"/>
    <file name="data\hs2\de\repair-texts.txt">HS2 repair texts (German): database at version 13
</file>
  </cab>
  <cab name="HS2._.DE#GHDB0013.CAB" disk="2" version="2010-07-01 06:00:00">
    <file name="data\hs2\HS2TEXT-GH.MDB" size="3072"/>
  </cab>
  <cab name="WI.K.EN.CAB" disk="2" version="2010-06-15 06:00:00">
    <file name="data\wi\k\en\workshop-manual.txt">Workshop manual, brand K, English
</file>
  </cab>

  <control name="control.xml">
    <root>
      <init appname="TavoWin" title="TavoWin demo data update" version="35"/>
      <vars>
        <var name="sStageNotes" typ="FILENAME">tavoRoot + 'Log/demo-stages.txt'</var>
        <var name="sLastMedium" typ="REGSTRING">HKNV\TavoWin\DataUpdate\LastMedium</var>
        <var name="nDataVersion" typ="REGDWORD">HKNV\TavoWin\DataUpdate\DataVersion</var>
        <var name="sMdbFiles" typ="FILELIST" jsRootExpr="tavoRoot + 'data'" maxDeep="3">*.mdb</var>
      </vars>

      <item filefilter="SLP.*"><![CDATA[
        // The demo server has no station for service plans.
        function test(name) { return 0; }
      ]]></item>
      <item filefilter="KDS*.CAB" jsFunctionName="isWanted"><![CDATA[
        // The parts catalogue of this release needs data version 35 or later.
        function isWanted(name) { return aConfiguration[2] >= 35 ? 1 : 0; }
      ]]></item>

      <preinstall>
        <SHELL validVars="sStageNotes, sLastMedium"
               jsCommandExpr="note('preinstall: medium ' + cabSource + ', previous medium ' + (sLastMedium ? sLastMedium : 'none'))"><![CDATA[
          function q(s) { return "'" + String(s).replace(/'/g, "'\\''") + "'"; }
          function note(text) { return 'echo ' + q(text) + ' >> ' + q(sStageNotes); }
        ]]></SHELL>
      </preinstall>

      <preextract>
        <SHELL validVars="sStageNotes" jsCommandExpr="note('preextract: cabinets ' + sCabs)"><![CDATA[
          function q(s) { return "'" + String(s).replace(/'/g, "'\\''") + "'"; }
          function note(text) { return 'echo ' + q(text) + ' >> ' + q(sStageNotes); }
        ]]></SHELL>
        <!-- Entries of languages the server does not have (any more), so that adding
             a language later installs its cabinets. -->
        <DELCONFIGITEM jsDeleteExpr="dropped()" deleteMode="exact"><![CDATA[
          function dropped() { return sLanguages.indexOf(',fr-') < 0 ? 'WI.K.FR.CAB;WI.L.FR.CAB' : ''; }
        ]]></DELCONFIGITEM>
      </preextract>

      <postextract>
        <!-- Files an interrupted update left behind. -->
        <EXECDELFILESLIST jsRootExpr="tavoRoot + 'data'" jsMatchExpr="'*.tmp'" recursion="on"/>
        <REGISTRY hkey="HKNV\TavoWin\DataUpdate\LastMedium" type="REG_SZ" jsValueExpr="cabSource"/>
        <REGISTRY hkey="HKNV\TavoWin\DataUpdate\DataVersion" type="REG_DWORD"
                  jsValueExpr="aConfiguration[2]"/>
        <REGISTRY jsValidateExpr="aConfiguration[2] >= 50 ? 1 : 0"
                  hkey="HKNV\TavoWin\DataUpdate\SqlServerData" type="REG_SZ" jsValueExpr="'yes'"/>
        <SHELL validVars="sStageNotes, sMdbFiles"
               jsCommandExpr="note('postextract: ' + count(sMdbFiles) + ' MDB files below ' + tavoRoot + 'data')"><![CDATA[
          function q(s) { return "'" + String(s).replace(/'/g, "'\\''") + "'"; }
          function note(text) { return 'echo ' + q(text) + ' >> ' + q(sStageNotes); }
          function count(list) { return list ? list.split('\r\n').length - 1 : 0; }
        ]]></SHELL>
      </postextract>

      <postinstall>
        <SHELL validVars="sStageNotes, nDataVersion, sLastMedium"
               jsCommandExpr="note('postinstall: data version ' + nDataVersion + ' from ' + sLastMedium)"><![CDATA[
          function q(s) { return "'" + String(s).replace(/'/g, "'\\''") + "'"; }
          function note(text) { return 'echo ' + q(text) + ' >> ' + q(sStageNotes); }
        ]]></SHELL>
      </postinstall>
    </root>
  </control>
</medium>
)xml";

}  // namespace tavo
