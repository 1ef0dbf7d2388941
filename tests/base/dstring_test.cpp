// DString block handling: room, header values, assignment, appending,
// formatting and comparison.
#include "DString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Records the sizes of array allocations while enabled, so the block sizes
// (room + 16 new, room + 18 on growth) can be checked from the outside.
namespace {
// While this flag is true, every array new appends its size to gTamanos. RegistroBloques is the
// only thing that sets and clears it.
bool gRegistrando = false;
std::vector<std::size_t>* gTamanos = nullptr;
}  // namespace

// Replaces the global array new for the whole test program. Recording is switched off around
// push_back, so any allocation made while logging is neither logged nor re-entered.
void* operator new[](std::size_t n) {
  if (gRegistrando && gTamanos != nullptr) {
    gRegistrando = false;
    gTamanos->push_back(n);
    gRegistrando = true;
  }
  // A zero-byte request is given one byte so that a non-null pointer is still returned.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Blocks come from malloc, so both the unsized and the sized array delete must free them. Neither
// form may reach the library's own delete.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Scope for recording: sizes are logged only between construction and destruction. A test builds
// it after its setup when only later allocations should count.
struct RegistroBloques {
  std::vector<std::size_t> tamanos;
  RegistroBloques() {
    gTamanos = &tamanos;
    gRegistrando = true;
  }
  ~RegistroBloques() {
    gRegistrando = false;
    gTamanos = nullptr;
  }
};

// Reads one 32-bit header field stored before the text, at a negative offset from Texto(); for
// example, -8 reads Capacidad. memcpy avoids any alignment assumption.
int32_t CampoCabecera(const DString& s, int offset) {
  int32_t v;
  std::memcpy(&v, s.Texto() + offset, sizeof v);
  return v;
}

// A string without a block reports capacity 0, which is how the tests tell blockless strings
// apart.
bool TieneBloque(const DString& s) { return s.Capacidad() != 0; }

// Each route to an empty string must leave no block: default, "", null, and a copy of a string
// whose block holds empty text. The source of that copy keeps its own block.
TEST(DStringBlock, EmptyInputsGiveNoBlock) {
  DString porDefecto;
  DString vacio("");
  DString nulo(static_cast<const char*>(nullptr));
  DString conBloque("abc");
  conBloque.Asigna("");
  DString copiaDeVacio(conBloque);
  for (const DString* s : {&porDefecto, &vacio, &nulo, &copiaDeVacio}) {
    EXPECT_FALSE(TieneBloque(*s));
    EXPECT_STREQ(s->Texto(), "");
    EXPECT_EQ(s->Longitud(), 0);
    EXPECT_TRUE(s->EstaVacio());
    EXPECT_EQ(s->Caracter(0), 0);
    EXPECT_EQ(s->PaginaCodigos(), 0);
  }
  EXPECT_TRUE(TieneBloque(conBloque));
}

// "abc" gets room 18 and a block of 18 + 16 bytes. The 16 bytes ahead of the text hold the four
// int32 header fields checked below.
TEST(DStringBlock, HeaderLayoutOfANewBlock) {
  RegistroBloques registro;
  DString s("abc");
  ASSERT_EQ(registro.tamanos.size(), 1u);
  EXPECT_EQ(registro.tamanos[0], 18u + 16u);
  EXPECT_EQ(CampoCabecera(s, -16), 0);  // PaginaCodigos
  EXPECT_EQ(CampoCabecera(s, -12), 1);  // Decimales
  EXPECT_EQ(CampoCabecera(s, -8), 18);  // Capacidad
  EXPECT_EQ(CampoCabecera(s, -4), -1);  // Auxiliar
  EXPECT_STREQ(s.Texto(), "abc");
}

// Header fields set before growth, including Auxiliar written raw at -4, must survive the
// reallocation. Appending 20 characters to "abc" gives 23 characters and room 48. Only that growth
// is logged, and it takes 48 + 18 bytes, two more than a new block.
TEST(DStringBlock, GrowthKeepsHeaderAndUsesEighteenBytesOfOverhead) {
  DString s("abc");
  s.PonDecimales(4);
  s.PonPaginaCodigos(1254);
  int32_t auxiliar = 77;
  std::memcpy(s.Texto() - 4, &auxiliar, sizeof auxiliar);
  RegistroBloques registro;
  s.Anade("01234567890123456789");
  EXPECT_EQ(s.Capacidad(), 48);
  ASSERT_EQ(registro.tamanos.size(), 1u);
  EXPECT_EQ(registro.tamanos[0], 48u + 18u);
  EXPECT_EQ(s.Decimales(), 4);
  EXPECT_EQ(s.PaginaCodigos(), 1254);
  EXPECT_EQ(s.Auxiliar(), 77);
  EXPECT_STREQ(s.Texto(), "abc01234567890123456789");
}

// Expected room after the first operation on a blockless string. The sums spell out how it is
// reckoned: Anade('x') gives 0 + 1 + 1 + 2 + 13 = 17, and PideBuffer(5) gives 30. Reserva(-1,
// true) leaves no block at all.
TEST(DStringBlock, RoomOfFirstBlocks) {
  struct Caso {
    const char* nombre;
    void (*hacer)(DString&);
    int capacidad;
  };
  const Caso casos[] = {
      {"PtrCaracter(0)", [](DString& s) { EXPECT_EQ(*s.PtrCaracter(0), 0); }, 17},
      {"PonDecimales(3)", [](DString& s) { s.PonDecimales(3); }, 16},
      {"Anade(char)", [](DString& s) { s.Anade('x'); }, 0 + 1 + 1 + 2 + 13},
      {"PideBuffer(5)", [](DString& s) { s.PideBuffer(5); }, 5 + 10 + 2 + 13},
      {"Asigna(abc)", [](DString& s) { s.Asigna("abc"); }, 4},
      {"Reserva(0,false)", [](DString& s) { s.Reserva(0, false); }, 1},
      {"Reserva(-1,true)", [](DString& s) { s.Reserva(-1, true); }, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DString s;
    c.hacer(s);
    EXPECT_EQ(s.Capacidad(), c.capacidad);
  }
}

// PonDecimales on a blockless string still takes effect, so 2.0 is then written with three
// decimals.
TEST(DStringBlock, PonDecimalesOnNoBlockThenAppend) {
  DString s;
  s.PonDecimales(3);
  s.Anade(2.0);
  EXPECT_STREQ(s.Texto(), "2.000");
}

// A copy takes only the text. Its header starts at the defaults (1 decimal, page 0, Auxiliar -1),
// so 2.5 is appended as "2.5" rather than with seven decimals.
TEST(DStringBlock, CopiesStartWithDefaultHeader) {
  DString original("v=");
  original.PonDecimales(7);
  original.PonPaginaCodigos(1254);
  DString copia(original);
  EXPECT_EQ(copia.Decimales(), 1);
  EXPECT_EQ(copia.PaginaCodigos(), 0);
  EXPECT_EQ(copia.Auxiliar(), -1);
  copia.Anade(2.5);
  EXPECT_STREQ(copia.Texto(), "v=2.5");
}

// Assigning text that fits reuses the same block and keeps the header. A longer source grows the
// block, and assigning an empty DString keeps Decimales 5 both times. A blockless target stays
// blockless after a null or an empty assignment.
TEST(DStringAssign, AssignmentKeepsBlockAndHeader) {
  DString s("abc");
  s.PonDecimales(5);
  int capacidad = s.Capacidad();
  const char* bloque = s.Texto();
  s.Asigna("");
  EXPECT_STREQ(s.Texto(), "");
  EXPECT_EQ(s.Texto(), bloque);
  EXPECT_EQ(s.Capacidad(), capacidad);
  EXPECT_EQ(s.Decimales(), 5);

  DString otro("12345678901234567890123456789012345678901234567890");
  s = otro;  // grows: header still carried over
  EXPECT_STREQ(s.Texto(), otro.Texto());
  EXPECT_EQ(s.Decimales(), 5);
  s = DString();
  EXPECT_STREQ(s.Texto(), "");
  EXPECT_EQ(s.Decimales(), 5);

  DString sinBloque;
  sinBloque.Asigna(static_cast<const char*>(nullptr));
  sinBloque.Asigna(DString());
  EXPECT_FALSE(TieneBloque(sinBloque));
}

// Asigna(text, n) copies at most n characters and stops earlier at the terminator. A zero or
// negative n, or a null source, gives empty text.
TEST(DStringAssign, AssignPrefix) {
  struct Caso {
    const char* origen;
    int n;
    const char* esperado;
  };
  const Caso casos[] = {
      {"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"abc", 0, ""}, {"abc", -4, ""}, {nullptr, 2, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.n));
    DString s("previous text");
    s.Asigna(c.origen, c.n);
    EXPECT_STREQ(s.Texto(), c.esperado);
  }
}

// Every source here points into s's own block. Steps such as appending s to itself (29 to 58
// characters) outgrow that block, so the source must be read before the old block is released.
// Asigna(s.Texto() + 50) also exercises an overlapping copy of the last 8 characters.
TEST(DStringAssign, SourcesInsideOwnTextAreSafe) {
  DString s("abcdefghijklmno");  // room 30: the next steps force growth
  s.Anade(s.Texto() + 1);
  EXPECT_STREQ(s.Texto(), "abcdefghijklmnobcdefghijklmno");
  s.Anade(s);
  EXPECT_STREQ(s.Texto(), "abcdefghijklmnobcdefghijklmnoabcdefghijklmnobcdefghijklmno");
  s.Asigna(s.Texto() + 50);
  EXPECT_STREQ(s.Texto(), "hijklmno");
  s.Asigna(s.Texto() + 1, 2);
  EXPECT_STREQ(s.Texto(), "ij");
  s.Asigna(s);
  EXPECT_STREQ(s.Texto(), "ij");
}

// An index outside 0..length-1 reads as 0 instead of failing. PtrCaracter gives write access to
// the character.
TEST(DStringChars, CharacterAccess) {
  DString s("abc");
  EXPECT_EQ(s.Caracter(-1), 0);
  EXPECT_EQ(s.Caracter(3), 0);
  EXPECT_EQ(s.Caracter(2), 'c');
  *s.PtrCaracter(1) = 'X';
  EXPECT_STREQ(s.Texto(), "aXc");
}

// A negative index throws a C string and leaves both the text and the block untouched. On a
// blockless string it throws without creating a block.
TEST(DStringChars, NegativeIndexThrowsAndLeavesText) {
  DString s("abc");
  const char* bloque = s.Texto();
  try {
    s.PtrCaracter(-1);
    FAIL() << "no exception";
  } catch (const char* mensaje) {
    EXPECT_STREQ(mensaje, "Error DString n<0");
  }
  EXPECT_STREQ(s.Texto(), "abc");
  EXPECT_EQ(s.Texto(), bloque);

  DString sinBloque;
  EXPECT_THROW(sinBloque.PtrCaracter(-5), const char*);
  EXPECT_FALSE(TieneBloque(sinBloque));
}

// INT_MIN checks that writing the most negative value does not overflow on negation. Appending
// '\0' or a null pointer adds nothing, and each Anade returns the string so calls chain.
TEST(DStringAppend, IntegersAndChars) {
  struct Caso {
    int v;
    const char* esperado;
  };
  const Caso casos[] = {
      {-42, "x-42"}, {0, "x0"}, {7, "x7"}, {INT_MAX, "x2147483647"}, {INT_MIN, "x-2147483648"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperado);
    DString s("x");
    s.Anade(c.v);
    EXPECT_STREQ(s.Texto(), c.esperado);
  }
  DString s("ab");
  s.Anade('\0').Anade('c').Anade(DString("de")).Anade(static_cast<const char*>(nullptr));
  EXPECT_STREQ(s.Texto(), "abcde");
}

// Reals are written with Decimales digits after the point: 0 writes no point and -1 writes six
// decimals. A blockless string uses the default of one decimal, so 2.25 is written as "2.2".
TEST(DStringAppend, RealsFollowDecimales) {
  struct Caso {
    int decimales;
    double v;
    const char* esperado;
  };
  const Caso casos[] = {
      {1, 3.14159, "3.1"}, {8, 3.14159, "3.14159000"}, {-1, 3.14159, "3.141590"},
      {0, 3.14159, "3"},   {7, -0.5, "-0.5000000"},    {2, 1e20, "100000000000000000000.00"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperado);
    DString s;
    s.PonDecimales(c.decimales);
    s.Anade(c.v);
    EXPECT_STREQ(s.Texto(), c.esperado);
  }
  DString sinBloque;
  sinBloque.Anade(2.25);
  EXPECT_STREQ(sinBloque.Texto(), "2.2");
}

// Formatea replaces the whole text, returns the number of characters written and keeps the header.
// When the string's own text is an argument, it is formatted before the text is replaced.
TEST(DStringFormat, ReplacesTextAndReturnsCount) {
  DString s("old");
  s.PonDecimales(6);
  EXPECT_EQ(s.Formatea("%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(s.Texto(), "12-ab");
  EXPECT_EQ(s.Decimales(), 6);
  EXPECT_EQ(s.Formatea("%s", ""), 0);
  EXPECT_STREQ(s.Texto(), "");
  // Own text as an argument: formatted before the text is replaced.
  s.Asigna("abc");
  s.Formatea("[%s|%s]", s.Texto(), s.Texto());
  EXPECT_STREQ(s.Texto(), "[abc|abc]");
}

// Lengths around 10000 check that no fixed buffer cuts or overruns the output. Decimales 2000
// turns 1.0 into "1." plus 2000 zeros, 2002 characters in all.
TEST(DStringFormat, LongTextsAreNotCutNorOverflow) {
  for (std::size_t largo : {9998u, 9999u, 10000u, 25000u}) {
    SCOPED_TRACE(largo);
    std::string largoTexto(largo, 'z');
    DString s;
    EXPECT_EQ(s.Formatea("%s", largoTexto.c_str()), static_cast<int>(largo));
    EXPECT_EQ(s.Longitud(), static_cast<int>(largo));
    EXPECT_EQ(largoTexto, s.Texto());
  }
  DString s;
  s.PonDecimales(2000);
  s.Anade(1.0);
  EXPECT_EQ(s.Longitud(), 2002);
}

// The table pins down how blockless, emptied and one-letter strings compare with null and "". Only
// the sign of ComparaN is checked, and EsIgual and EsDistinto must agree with Compara.
TEST(DStringCompare, EmptyAndNullOperands) {
  DString vacio;
  DString vacioConBloque("x");
  vacioConBloque.Asigna("");
  DString a("a");
  struct Caso {
    const DString* s;
    const char* otro;
    int compara;
    int comparaN4;
  };
  const Caso casos[] = {
      {&vacio, "", 0, 1},
      {&vacio, nullptr, 0, 0},
      {&vacio, "b", -1, 1},
      {&vacioConBloque, "", 0, 1},
      {&vacioConBloque, nullptr, 0, 0},
      {&a, nullptr, 1, 1},
      {&a, "", 1, 1},
      {&a, "a", 0, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.s->Texto()) + " vs " + (c.otro ? c.otro : "null"));
    EXPECT_EQ(c.s->Compara(c.otro), c.compara);
    int n = c.s->ComparaN(c.otro, 4);
    EXPECT_EQ((n > 0) - (n < 0), c.comparaN4);
    EXPECT_EQ(c.s->EsIgual(c.otro), c.compara == 0);
    EXPECT_EQ(c.s->EsDistinto(c.otro), c.compara != 0);
  }
  EXPECT_LT(DString("abc").Compara("abd"), 0);
  EXPECT_GT(DString("abd").Compara("abc"), 0);
  // ComparaN(…, 4) looks only at the first four characters, so a longer text with the prefix
  // matches and a shorter one does not.
  EXPECT_EQ(DString("PROJCS[x").ComparaN("PROJ", 4), 0);
  EXPECT_NE(DString("PRO").ComparaN("PROJ", 4), 0);
  EXPECT_TRUE(vacio.EsIgual(vacioConBloque));
  EXPECT_TRUE(a.EsIgual(DString("a")));
  EXPECT_FALSE(a.EsIgual(vacio));
}

}  // namespace
