/*
 * Tests lookups in the WKT catalogue through the global WktIvro object. Each test makes a
 * ProgramDir, writes catalogue text with WriteCatalogue, and calls Interpreta, BuscaWkt or
 * BuscaWktDeGeografico. It then checks the bool result, the datum, the projection text and the
 * exact error message. The catalogue form the tests rely on is a key line "EPSG=<code>" followed
 * by its WKT record, where ';' starts a comment, blank lines are skipped and a VOID line ends the
 * scan. WktIvro is one object shared by every test, so whatever it keeps between calls carries
 * over across tests and across the rewrites, renames and concurrent reads the later tests perform.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DString.h"
#include "catalogue_samples.h"
#include "geo/wkt_ivro.h"
#include "platform/file_api.h"
#include "program_dir.h"

namespace {

// Result of one Interpreta call, copied into std::string so EXPECT_EQ compares text rather than
// pointers.
struct Lookup {
  bool ok;
  std::string datum, proyeccion, error;
};

// Seeds datum and proyeccion with "untouched" so a test can tell an output that was never written
// from one set to empty text; error starts empty and must stay "" on success.
Lookup Interpreta(int epsg) {
  DString datum("untouched"), proyeccion("untouched"), error;
  Lookup r;
  r.ok = WktIvro.Interpreta(epsg, datum, proyeccion, error);
  r.datum = datum.Texto();
  r.proyeccion = proyeccion.Texto();
  r.error = error.Texto();
  return r;
}

// WKT for code 32631 from catalogue_samples.h; a successful lookup of it must give datum WGS_1984
// and proyeccion kTm32631.
const std::string kWkt = kWkt32631;

TEST(WktIvro, FindsTheEntryPastCommentsBlankLinesAndKeysThatDoNotMatch) {
  struct Case {
    const char* name;
    std::string catalogue;
  };
  // Decoy WKT with datum "OTHER", placed after each key that must not match, so a wrong match
  // shows as a datum mismatch instead of passing.
  const std::string other = "PROJCS[\"x\",GEOGCS[\"y\",DATUM[\"OTHER\"]],PROJECTION[\"Other\"]]\n";
  // A key matches only as "EPSG=" in upper case, with no blank around '=', followed by the exact
  // decimal code: a leading zero, an extra digit or a missing digit fails. Leading and trailing
  // blanks, tabs, CR LF endings and a trailing "; comment" are tolerated.
  const Case cases[] = {
      {"plain", "EPSG=32631\n" + kWkt + "\n"},
      {"comment and blank between", "; header\nEPSG=32631\n; the WKT follows\n\n   \n" + kWkt + "\n"},
      {"keys that must not match", "EPSG = 32631\n" + other + "epsg=32631\n" + other + "EPSG=032631\n" + other +
                                       "EPSG=326310\n" + other + "EPSG=3263\n" + other + "EPSG=32631\n" + kWkt + "\n"},
      {"trailing comment on the key", "EPSG=32631 ; UTM 31N\n" + kWkt + "\n"},
      {"CR LF lines, blanks around", "EPSG=2062\r\n" + other + "  EPSG=32631\t\r\n" + kWkt + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ProgramDir per case, so each case reads only its own catalogue text.
    ProgramDir program;
    program.WriteCatalogue(c.catalogue);
    const Lookup r = Interpreta(32631);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.datum, "WGS_1984");
    EXPECT_EQ(r.proyeccion, kTm32631);
    EXPECT_EQ(r.error, "");
  }
}

TEST(WktIvro, Failures) {
  struct Case {
    const char* name;
    std::string catalogue;  // "" writes no file
    std::string error;
  };
  // Three kinds of case give "not found": the code is absent, only malformed keys name it, or its
  // key lies after VOID. A key with no WKT record before the end of the file or before VOID gives
  // "Error 2". Outputs stay "untouched" on every failure.
  const Case cases[] = {
      {"not listed", "EPSG=2062\n" + kWkt + "\n", "EPSG=32631 not found in wpt_ivro.dat"},
      {"only keys of another form", "EPSG = 32631\n" + kWkt + "\nepsg=32631\n" + kWkt + "\n",
       "EPSG=32631 not found in wpt_ivro.dat"},
      {"VOID ends the scan", "EPSG=2062\n" + kWkt + "\nVOID\nEPSG=32631\n" + kWkt + "\n",
       "EPSG=32631 not found in wpt_ivro.dat"},
      {"key as last record", "EPSG=2062\n" + kWkt + "\nEPSG=32631\n; nothing after\n\n",
       "Error 2 in Twkt_Ivro::Interpreta"},
      {"key right before VOID", "EPSG=32631\nVOID\n" + kWkt + "\n", "Error 2 in Twkt_Ivro::Interpreta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir program;
    program.WriteCatalogue(c.catalogue);
    const Lookup r = Interpreta(32631);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.datum, "untouched");
    EXPECT_EQ(r.proyeccion, "untouched");
  }
}

// No WriteCatalogue here, so no file exists and the message must carry the exact path that
// CataloguePath reports.
TEST(WktIvro, MissingCatalogueNamesThePathTried) {
  ProgramDir program;
  const Lookup r = Interpreta(32631);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "File not found: " + program.CataloguePath());
  EXPECT_EQ(r.datum, "untouched");
}

TEST(WktIvro, PlainTextExtraction) {
  struct Case {
    const char* name;
    const char* wkt;
    const char* datum;
    const char* proyeccion;
  };
  // The datum is the quoted name of the first DATUM only. The proyeccion is the PROJECTION name
  // plus ",name=value" for each PARAMETER after it, with the value copied as written, so
  // "central_meridian", 3 becomes "central_meridian= 3". With no PROJECTION, or no DATUM, that
  // output stays untouched. A record cut short yields an empty value ("P,k=").
  const Case cases[] = {
      {"blank after a comma", "PROJCS[\"a\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\", 3]]",
       "untouched", "Transverse_Mercator,central_meridian= 3"},
      {"no PROJECTION", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.25]]]", "WGS_1984",
       "untouched"},
      {"parameters before PROJECTION are not collected; only the first DATUM counts",
       "PROJCS[\"a\",PARAMETER[\"early\",1],DATUM[\"First\"],DATUM[\"Second\"],PROJECTION[\"P\"],"
       "PARAMETER[\"k\",2]]",
       "First", "P,k=2"},
      {"cut short at the end of the record", "PROJCS[\"a\",PROJECTION[\"P\"],PARAMETER[\"k\"", "untouched", "P,k="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir program;
    // Each WKT is written under key 32631 as the only entry.
    program.WriteCatalogue(std::string("EPSG=32631\n") + c.wkt + "\n");
    const Lookup r = Interpreta(32631);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.datum, c.datum);
    EXPECT_EQ(r.proyeccion, c.proyeccion);
  }
}

// The catalogue is indexed once; the index follows the file when it changes.
TEST(WktIvro, LookupsFollowTheFileWhenItChanges) {
  ProgramDir program;
  // Two entries, so the second test lookup (2062) checks that the index holds more than the last
  // key found.
  const std::string a = "EPSG=2062\nPROJCS[\"A\",DATUM[\"one\"]]\nEPSG=32631\nPROJCS[\"B\",DATUM[\"two\"]]\n";
  program.WriteCatalogue(a);
  Lookup r = Interpreta(32631);
  EXPECT_EQ(r.datum, "two");
  EXPECT_EQ(Interpreta(2062).datum, "one");

  // Longer: the size tells.
  program.WriteCatalogue("EPSG=32631\nPROJCS[\"B\",DATUM[\"three\"]]\n" + a);
  // The longer file puts a new 32631 entry first; the first entry wins, so "three" proves the file
  // was read again.
  EXPECT_EQ(Interpreta(32631).datum, "three");

  // The same size and time, the entries swapped: the key no longer where the
  // index has it, so the file is read again.
  const std::string path = program.CataloguePath();
  const std::string b = "EPSG=32631\nPROJCS[\"B\",DATUM[\"owt\"]]\nEPSG=2062\nPROJCS[\"A\",DATUM[\"eno\"]]\n";
  // Rewrites a so the index is rebuilt on a known layout before the same-size swap.
  program.WriteCatalogue(a);
  EXPECT_EQ(Interpreta(32631).datum, "two");
  // b has exactly the size of a; restoring the old write time leaves size and time both unchanged,
  // so only the moved key positions can reveal the change.
  const auto time = std::filesystem::last_write_time(path);
  program.WriteCatalogue(b);
  std::filesystem::last_write_time(path, time);
  EXPECT_EQ(Interpreta(32631).datum, "owt");
  EXPECT_EQ(Interpreta(2062).datum, "eno");

  // Gone, then back.
  std::filesystem::remove(path);
  // A removed file must be reported by path; writing a back must make lookups succeed again, not
  // leave the failure stuck.
  EXPECT_EQ(Interpreta(32631).error, "File not found: " + path);
  program.WriteCatalogue(a);
  EXPECT_EQ(Interpreta(32631).datum, "two");
}

// A catalogue changed so soon after it was indexed that neither its size nor
// its time tells: a code the index lacks is looked for in the file again.
TEST(WktIvro, ACodeAddedUnnoticedIsFoundInTheFile) {
  ProgramDir program;
  const std::string path = program.CataloguePath();
  const std::string before = "EPSG=2062\nPROJCS[\"A\",DATUM[\"one\"]]\n";
  const std::string after = "EPSG=3263\nPROJCS[\"B\",DATUM[\"two\"]]\n";
  // Equal sizes, together with the restored write time below, make the change invisible to size
  // and time checks.
  ASSERT_EQ(before.size(), after.size());

  program.WriteCatalogue(before);
  // Builds the index on before, which lacks 3263, so the later success must come from re-reading
  // the file.
  ASSERT_EQ(Interpreta(3263).error, "EPSG=3263 not found in wpt_ivro.dat");
  const auto time = std::filesystem::last_write_time(path);
  program.WriteCatalogue(after);  // the same file, rewritten in place
  std::filesystem::last_write_time(path, time);
  EXPECT_EQ(Interpreta(3263).datum, "two");
  // After the re-read, 2062, which only before held, must be gone.
  EXPECT_EQ(Interpreta(2062).error, "EPSG=2062 not found in wpt_ivro.dat");

  // The same for a geographic system found through a projected one.
  const std::string onGcs = "EPSG=2154\nPROJCS[\"b\",GEOGCS[\"c\",AUTHORITY[\"EPSG\",\"417_\"]],PROJECTION[\"x\"]]\n";
  // The '_' in "417_" becomes "0" or "1", giving an authority code of 4170 before and 4171 after.
  // The two texts therefore differ in one character and have the same size.
  std::string geoBefore = onGcs, geoAfter = onGcs;
  geoBefore.replace(geoBefore.find('_'), 1, "0");
  geoAfter.replace(geoAfter.find('_'), 1, "1");
  program.WriteCatalogue(geoBefore);
  DString wkt, error;
  // Against geoBefore, 4171 is missing, so the following success needs a fresh read.
  ASSERT_FALSE(WktIvro.BuscaWktDeGeografico(4171, wkt, error));
  const auto geoTime = std::filesystem::last_write_time(path);
  program.WriteCatalogue(geoAfter);
  std::filesystem::last_write_time(path, geoTime);
  EXPECT_TRUE(WktIvro.BuscaWktDeGeografico(4171, wkt, error)) << error.Texto();

  // Replaced by another file of the same size and time, as installers do.
  program.WriteCatalogue(before);
  ASSERT_EQ(Interpreta(3263).error, "EPSG=3263 not found in wpt_ivro.dat");
  // Writes a separate file with the old time and renames it over the catalogue, replacing the file
  // itself rather than rewriting it in place.
  const std::string fresh = program.Path("WKT_IVRO.NEW");
  ASSERT_TRUE(fixture::WriteBytes(fresh, after));
  std::filesystem::last_write_time(fresh, std::filesystem::last_write_time(path));
  ASSERT_TRUE(platform::RenameReplacing(fresh.c_str(), path.c_str()));
  EXPECT_EQ(Interpreta(3263).datum, "two");
}

// Calibrations on several threads while the catalogue is replaced under
// them: every version holds the code, the last one adds another. Windows
// may refuse to open a file while it is being replaced; a lookup then finds
// no catalogue, never a wrong or a missing entry.
TEST(WktIvro, LookupsOnSeveralThreadsWhileTheCatalogueIsReplaced) {
  ProgramDir program;
  const std::string path = program.CataloguePath();
  // Every version holds 32631 with datum "v<i>", so any successful lookup must give a datum
  // starting with 'v'.
  const auto version = [](int i) { return "EPSG=32631\nPROJCS[\"x\",DATUM[\"v" + std::to_string(i) + "\"]]\n"; };
  program.WriteCatalogue(version(0));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        const Lookup r = Interpreta(32631);
        const bool unopened = r.error == "File not found: " + path;
        // A success counts as a failure unless its datum starts with 'v'; a failed lookup is
        // tolerated only when its error is "File not found" for this path.
        if (r.ok ? r.datum.rfind('v', 0) != 0 : !unopened) ++failures;
        std::this_thread::yield();
      }
    });
  }
  const std::string fresh = program.Path("WKT_IVRO.NEW");
  bool replaced = true;
  // Forty replacements, the fortieth adding 2154. The loop stops early if one rename fails 1000
  // times in a row, which the ASSERT after the join reports.
  for (int i = 1; replaced && i <= 40; ++i) {
    const std::string text = i < 40 ? version(i) : version(i) + "EPSG=2154\nPROJCS[\"y\",DATUM[\"last\"]]\n";
    fixture::WriteBytes(fresh, text);
    // Windows refuses to replace a file a reader holds open: try again.
    replaced = false;
    for (int attempt = 0; !replaced && attempt < 1000; ++attempt) {
      replaced = platform::RenameReplacing(fresh.c_str(), path.c_str());
      if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Readers stop only after every rename, and all are joined before any check reads failures.
  done = true;
  for (std::thread& t : readers) t.join();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Interpreta(2154).datum, "last");
  EXPECT_EQ(Interpreta(32631).datum, "v40");
}

TEST(WktIvro, TheFirstOfTwoEntriesOfACodeCounts) {
  ProgramDir program;
  // Holds a negative code, two entries of 32631, and "EPSG=0" directly followed by "EPSG=7".
  program.WriteCatalogue(
      "EPSG=-5\nPROJCS[\"minus\",DATUM[\"m\"]]\nEPSG=32631\nPROJCS[\"x\",DATUM[\"first\"]]\n"
      "EPSG=32631\nPROJCS[\"x\",DATUM[\"second\"]]\nEPSG=0\nEPSG=7\nPROJCS[\"y\",DATUM[\"z\"]]\n");
  EXPECT_EQ(Interpreta(32631).datum, "first");
  EXPECT_EQ(Interpreta(-5).datum, "m");
  // A key right after a key is that key's WKT record.
  const Lookup zero = Interpreta(0);
  EXPECT_TRUE(zero.ok);
  EXPECT_EQ(zero.datum, "untouched");
  EXPECT_EQ(Interpreta(7).datum, "z");
  DString wkt, error;
  EXPECT_TRUE(WktIvro.BuscaWkt(0, wkt, error));
  EXPECT_STREQ(wkt.Texto(), "EPSG=7");
}

// A geographic system is found through the first projected system on it.
TEST(WktIvro, GeographicSystemsThroughTheProjectedOnesBuiltOnThem) {
  ProgramDir program;
  // In 6247 the AUTHORITY sits on the PROJCS, not inside a GEOGCS. Both 2154 and 2155 carry GEOGCS
  // authority 4171 with different datums.
  program.WriteCatalogue(
      "EPSG=6247\nPROJCS[\"a\",PROJECTION[\"Colombia_Urban\"],AUTHORITY[\"EPSG\",\"6247\"]]\n"
      "EPSG=2154\nPROJCS[\"b\",GEOGCS[\"c\",DATUM[\"first\"],AUTHORITY[\"EPSG\",\"4171\"]],PROJECTION[\"x\"]]\n"
      "EPSG=2155\nPROJCS[\"d\",GEOGCS[\"c\",DATUM[\"second\"],AUTHORITY[\"EPSG\",\"4171\"]],PROJECTION[\"x\"]]\n");
  DString wkt, error;
  ASSERT_TRUE(WktIvro.BuscaWktDeGeografico(4171, wkt, error)) << error.Texto();
  // The WKT returned for 4171 must be that of 2154, the first entry built on it.
  EXPECT_NE(std::string(wkt.Texto()).find("first"), std::string::npos) << wkt.Texto();
  // 6247 appears only as a projected system's own authority, so it does not count as a geographic
  // match.
  EXPECT_FALSE(WktIvro.BuscaWktDeGeografico(6247, wkt, error));
  EXPECT_STREQ(error.Texto(), "EPSG=6247 not found in wpt_ivro.dat");
}

}  // namespace
