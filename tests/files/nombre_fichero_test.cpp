/*
 * Checks the path helpers against tables of names and expected results, with separate Windows and
 * POSIX tables where the platform separator changes the answer. RutaJuntoAlPrograma is tested
 * through a fixture that forgets its cached program directory before and after each test and feeds
 * it program paths through platform::OverrideProgramPath. Once the cache holds a directory, later
 * overrides are not seen, so the order of the cases within a test matters. The remaining tests use
 * real files in temporary directories and the process's current directory.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/nombre_fichero.h"
#include "files_test_util.h"
#include "platform/process_info.h"
#include "system_kit.h"
#include "tiff_fixture.h"

namespace {

// One input name with the text the helper under test must return for it.
struct Par {
  const char* entrada;
  const char* esperado;
};

// NombreArchivo splits at either '\' or '/' on both platforms, and a name ending in a separator
// gives an empty file name.
TEST(NombreArchivo, TakesBothSeparators) {
  for (const Par& p : std::vector<Par>{{"C:\\maps/wkt.dat", "wkt.dat"},
                                       {"/opt/maps\\wkt.dat", "wkt.dat"},
                                       {"wkt.dat", "wkt.dat"},
                                       {"C:\\maps\\", ""},
                                       {"/opt/maps/", ""},
                                       {"", ""}}) {
    SCOPED_TRACE(p.entrada);
    const DString nombre(p.entrada);
    EXPECT_STREQ(NombreArchivo(nombre), p.esperado);
  }
  const DString nombre("/a/b.txt");
  // No copy is made: "/a/b.txt" gives a pointer three characters into the argument's own text.
  EXPECT_EQ(NombreArchivo(nombre), nombre.Texto() + 3);  // points into the argument
}

// Directorio splits only at the platform separator, so on POSIX a backslash path has no directory.
// A root keeps its separator ("/host" gives "/"), but on Windows "C:\app.exe" gives just "C:".
TEST(Directorio, UsesThePlatformSeparator) {
#ifdef _WIN32
  const std::vector<Par> casos = {
      {"C:\\prog\\app.exe", "C:\\prog"}, {"C:/prog/app.exe", ""}, {"C:\\app.exe", "C:"}, {"app.exe", ""}};
#else
  const std::vector<Par> casos = {{"/opt/host/bin/host", "/opt/host/bin"},
                                  {"C:\\prog\\app.exe", ""},
                                  {"/host", "/"},
                                  {"bin/host", "bin"},
                                  {"host", ""},
                                  {"", ""}};
#endif
  for (const Par& p : casos) {
    SCOPED_TRACE(p.entrada);
    EXPECT_STREQ(Directorio(TStringNomFitx(p.entrada)).Texto(), p.esperado);
  }
}

TEST(UneRuta, JoinsWithOneSeparator) {
  struct Caso {
    const char* directorio;
    const char* archivo;
    const char* esperado;
  };
  // A null expected value means the result must equal joined, which depends on the platform
  // separator.
  constexpr char s = kSeparadorDirectorio;
  const std::string prog = std::string("prog") + s;
  // A separator is added only when the directory does not already end in the platform's own one.
  // An empty directory gives the bare name, and a directory ending in the other platform's
  // separator still gets one added.
  const std::vector<Caso> casos = {
      {"prog", "WKT.DAT", nullptr},     {prog.c_str(), "WKT.DAT", nullptr},     {"", "WKT.DAT", "WKT.DAT"},
#ifdef _WIN32
      {"C:", "WKT.DAT", "C:\\WKT.DAT"}, {"C:/x/", "WKT.DAT", "C:/x/\\WKT.DAT"},
#else
      {"/", "WKT.DAT", "/WKT.DAT"}, {"C:\\x\\", "WKT.DAT", "C:\\x\\/WKT.DAT"},
#endif
  };
  const std::string joined = prog + "WKT.DAT";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.directorio);
    // Starting from "old" shows that UneRuta replaces the destination rather than appending to it.
    DString destino("old");
    UneRuta(destino, c.directorio, c.archivo);
    EXPECT_STREQ(destino.Texto(), c.esperado != nullptr ? c.esperado : joined.c_str());
  }
  // Both arguments may point into the destination.
  DString d("abc");
  // Directory "abc" and file "bc" both lie inside d, so UneRuta has to read both before it writes
  // d.
  UneRuta(d, d.Texto(), d.Texto() + 1);
  EXPECT_EQ(std::string(d.Texto()), std::string("abc") + s + "bc");
}

// A drive needs at least one character before the ':' ("C:x", "data:1"), and a leading separator
// counts only when something follows it ("/" alone is false). On POSIX a leading backslash is not
// a root.
TEST(TieneUnidad, DrivesAndRoots) {
  struct Caso {
    const char* nombre;
    bool esperado;
  };
  for (const Caso& c : std::vector<Caso>{{"", false},
                                         {"a", false},
                                         {"/", false},
                                         {"ab", false},
                                         {"C:x", true},
                                         {"data:1", true},
#ifdef _WIN32
                                         {"\\x", true},
#else
                                         {"/x", true},
                                         {"\\x", false},
#endif
                                         {"rel/x", false}}) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(TieneUnidad(DString(c.nombre)), c.esperado);
  }
}

// Directories, missing names and the empty name all give false.
TEST(ExisteArchivo, OnlyExistingFilesThatAreNotDirectories) {
  fixture::TempDir dir;
  fixture::WriteBytes(dir.Path("f"), "x");
  EXPECT_TRUE(ExisteArchivo(DString(dir.Path("f").c_str())));
  EXPECT_FALSE(ExisteArchivo(DString(dir.Dir().c_str())));
  EXPECT_FALSE(ExisteArchivo(DString(dir.Path("missing").c_str())));
  EXPECT_FALSE(ExisteArchivo(DString("")));
#ifdef _WIN32
  // Drive letters beyond Z wrap modulo 32; Q is assumed absent on test machines.
  EXPECT_FALSE(ExisteArchivo(DString("Q:\\x.dat")));
#endif
}

class RutaJuntoAlProgramaTest : public ::testing::Test {
 protected:
  // Each test starts with an empty cache, so its first call takes whatever program path the test
  // has set.
  void SetUp() override { OlvidaDirectorioDelPrograma(); }
  void TearDown() override {
    // Restoring the real path and forgetting the cache again keeps later tests from seeing this
    // test's program.
    platform::RestoreProgramPath();
    OlvidaDirectorioDelPrograma();
  }
  // RutaJuntoAlPrograma rewrites d in place; the check on its return value is non-fatal, so a
  // failure still returns d's text.
  static std::string Ruta(const char* nombre) {
    DString d(nombre);
    EXPECT_TRUE(RutaJuntoAlPrograma(d));
    return d.Texto();
  }
};

struct Programa {
  const char* programa;  // the running program's path; null: the system cannot tell
  const char* nombre;
  const char* esperado;
};

// Only the file-name part of the argument goes beside the program. Any directory in it is dropped,
// and both separators count ("D:\data\x.dat" gives x.dat on POSIX).
TEST_F(RutaJuntoAlProgramaTest, PlacesTheNameBesideTheProgram) {
#ifdef _WIN32
  const char* const kPrograma = "C:\\Apps\\Host\\host.exe";
  const std::vector<Programa> casos = {{kPrograma, "WKT_IVRO.DAT", "C:\\Apps\\Host\\WKT_IVRO.DAT"},
                                       {kPrograma, "D:\\data\\x.dat", "C:\\Apps\\Host\\x.dat"},
                                       {kPrograma, "data/x.dat", "C:\\Apps\\Host\\x.dat"}};
#else
  const char* const kPrograma = "/opt/host/bin/host";
  const std::vector<Programa> casos = {{kPrograma, "WKT_IVRO.DAT", "/opt/host/bin/WKT_IVRO.DAT"},
                                       {kPrograma, "/data/x.dat", "/opt/host/bin/x.dat"},
                                       {kPrograma, "D:\\data\\x.dat", "/opt/host/bin/x.dat"}};
#endif
  for (const Programa& c : casos) {
    SCOPED_TRACE(c.nombre);
    platform::OverrideProgramPath(c.programa);
    EXPECT_EQ(Ruta(c.nombre), c.esperado);
  }
  // Filled once: a later answer of the system is not seen.
  platform::OverrideProgramPath("elsewhere");
  // The first case filled the cache, so this call still gets that case's directory.
  EXPECT_EQ(Ruta("WKT_IVRO.DAT"), casos[0].esperado);
}

// A program path with no directory, or none at all, leaves the bare name and keeps the cache
// empty, so each next case's path is consulted afresh. A root directory still counts ("/host"
// gives "/WKT_IVRO.DAT").
TEST_F(RutaJuntoAlProgramaTest, WithoutADirectoryTheBareNameRemainsAndIsLookedAtAgain) {
  const std::vector<Programa> casos = {
      {"host.exe", "WKT_IVRO.DAT", "WKT_IVRO.DAT"},
      {nullptr, "x.dat", "x.dat"},
#ifdef _WIN32
      {"host.exe", "D:\\data\\x.dat", "x.dat"},
      {"C:\\host.exe", "WKT_IVRO.DAT", "C:\\WKT_IVRO.DAT"},
#else
      {"host", "/data/x.dat", "x.dat"},
      {"/host", "WKT_IVRO.DAT", "/WKT_IVRO.DAT"},
#endif
  };
  for (const Programa& c : casos) {
    SCOPED_TRACE(c.programa != nullptr ? c.programa : "(none)");
    platform::OverrideProgramPath(c.programa);
    EXPECT_EQ(Ruta(c.nombre), c.esperado);
  }
}

// Eight threads make the first call at once, and all must get the same name built from the
// relative path "prog" plus separator plus "host".
TEST_F(RutaJuntoAlProgramaTest, ConcurrentFirstCallsAgree) {
  const std::string programa = std::string("prog") + kSeparadorDirectorio + "host";
  const std::string esperado = std::string("prog") + kSeparadorDirectorio + "WKT_IVRO.DAT";
  platform::OverrideProgramPath(programa.c_str());
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = Ruta("WKT_IVRO.DAT"); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, esperado);
}

// The system names this test program by its full path, whatever started it.
TEST_F(RutaJuntoAlProgramaTest, TheRealProgramPathIsThisProgram) {
  // The real path must be absolute by TieneUnidad's rules, name an existing file whose name
  // contains files_test, and give the same directory that Directorio derives.
  const std::string programa = platform::ProgramPath();
  ASSERT_FALSE(programa.empty());
  const DString nombre(programa.c_str());
  EXPECT_TRUE(TieneUnidad(nombre)) << programa;
  EXPECT_NE(std::string(NombreArchivo(nombre)).find("files_test"), std::string::npos);
  EXPECT_TRUE(ExisteArchivo(nombre));
  EXPECT_EQ(Ruta("WKT_IVRO.DAT"),
            std::string(Directorio(TStringNomFitx(nombre)).Texto()) + kSeparadorDirectorio + "WKT_IVRO.DAT");
}

// TCurrentDir takes its text when it is constructed; the second object is built after the restore,
// so it must see the original directory.
TEST(TCurrentDir, CapturesTheCurrentDirectory) {
  namespace fs = std::filesystem;
  fixture::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Dir());
  const std::string now = fs::current_path().string();
  {
    TCurrentDir current;
    EXPECT_EQ(current.Texto(), now);
    // kWindows is a runtime constant, so both platforms compile this branch and only Windows runs
    // it.
    if (support::kWindows) {
      // Drive letter, colon, backslash.
      ASSERT_GE(std::strlen(current.Texto()), 3u);
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(current.Texto()[0])));
      EXPECT_EQ(std::string(current.Texto() + 1, 2), ":\\");
    }
  }
  fs::current_path(before);
  TCurrentDir back;
  EXPECT_EQ(back.Texto(), before.string());
}

}  // namespace
