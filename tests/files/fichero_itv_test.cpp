// Large-file offsets for the sparse fixtures on 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/fichero_itv.h"
#include "files_test_util.h"
#include "system_kit.h"
#include "tiff_fixture.h"

namespace {

using files_test::Pattern;
using files_test::ReadText;
using fixture::WriteBytes;

// Reading through the window buffer; several tests run this mode beside plain and direct reads.
constexpr std::int32_t kBuffered = FITV_LECTURA | FITV_BUFFER;

// The error_code overload reports an unreadable path as absent instead of throwing.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Overwrites bytes in place, behind the back of any open object; false when
// the system refuses (Windows, while a reader holds the file without sharing
// writes).
bool Overwrite(const std::string& path, std::int64_t at, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing bytes. A failed seek or write leaves
  // the stream not good, so the result is false.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f.is_open()) return false;
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return f.good();
}

TEST(FicheroItvAbre, InvalidAccessBitsThrow) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("a"), "x");
  // Mode 0, text alone, read with write, write with append, and all four bits together each throw
  // the same C string. The object stays closed after each.
  for (std::int32_t modo : {0, FITV_TEXTO, FITV_LECTURA | FITV_ESCRITURA, FITV_ESCRITURA | FITV_ANADIR,
                            FITV_LECTURA | FITV_ESCRITURA | FITV_ANADIR | FITV_DIRECTO}) {
    SCOPED_TRACE(modo);
    TFicheroITV f;
    try {
      f.Abre(dir.Path("a").c_str(), modo);
      ADD_FAILURE() << "no exception";
    } catch (const char* e) {
      EXPECT_STREQ(e, "Error en TFicheroITV::Abre");
    }
    EXPECT_FALSE(f.EstaAbierto());
  }
}

TEST(FicheroItvAbre, ReadingRefusesMissingFilesAndDirectories) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("t.txt"), "a\r\nb");
  for (std::int32_t modo : {FITV_LECTURA | FITV_TEXTO, FITV_LECTURA | FITV_DIRECTO, kBuffered}) {
    SCOPED_TRACE(modo);
    TFicheroITV f;
    // A missing path and a directory both fail without throwing, and the same object still opens a
    // real file afterwards.
    EXPECT_FALSE(f.Abre(dir.Path("missing").c_str(), modo));
    EXPECT_FALSE(f.EstaAbierto());
    EXPECT_FALSE(f.Abre(dir.Dir().c_str(), modo));
    EXPECT_FALSE(f.EstaAbierto());
    ASSERT_TRUE(f.Abre(dir.Path("t.txt").c_str(), modo));
    // The open mode is reported exactly as given.
    EXPECT_EQ(f.ModoApertura(), modo);
    char buf[4] = {};
    // Binary form everywhere: the CR arrives as it is stored.
    ASSERT_TRUE(f.Lee(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "a\r\nb");
  }
}

TEST(FicheroItvAbre, SecondOpenFailsAndKeepsTheFirstFile) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("one"), "first");
  WriteBytes(dir.Path("two"), "second");
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(dir.Path("one").c_str(), FITV_LECTURA | FITV_TEXTO));
  // A second Abre on an open object fails, and the first file stays readable from its start.
  EXPECT_FALSE(f.Abre(dir.Path("two").c_str(), FITV_LECTURA | FITV_TEXTO));
  char buf[5] = {};
  ASSERT_TRUE(f.Lee(buf, 5));
  EXPECT_EQ(std::string(buf, 5), "first");
  f.Cierra();
  f.Cierra();  // harmless when closed
  // After closing, the same object opens another file in plain read mode.
  EXPECT_TRUE(f.Abre(dir.Path("two").c_str(), FITV_LECTURA));
}

TEST(FicheroItvAbre, UpdateModesReadAndWrite) {
  struct Caso {
    std::int32_t modo;
    const char* despues;  // the file after writing "XY" at the position reached by reading one byte
  };
  // Stream and direct mode agree: update keeps the file (read), empties it
  // (write) or writes at its end (append).
  const std::vector<Caso> casos = {{FITV_LECTURA | FITV_ACTUALIZA, "aXYd"},
                                   {FITV_ESCRITURA | FITV_ACTUALIZA, "XY"},
                                   {FITV_ANADIR | FITV_ACTUALIZA, "abcdXY"}};
  fixture::TempDir dir;
  for (std::int32_t extra : {0, FITV_DIRECTO}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(c.modo | extra);
      const std::string path = dir.Path("u");
      WriteBytes(path, "abcd");
      TFicheroITV f;
      ASSERT_TRUE(f.Abre(path.c_str(), c.modo | extra));
      char b = 0;
      const bool leyo = f.Lee(&b, 1);
      // Only the write-update mode reads nothing, because opening it empties the file.
      EXPECT_EQ(leyo, (c.modo & FITV_ESCRITURA) == 0);
      if (leyo) {
        EXPECT_EQ(b, 'a');
      }
      f.Posiciona(leyo ? 1 : 0);  // a stream must be positioned between a read and a write
      // For append, the read takes 'a' and Posiciona moves to 1, yet XY still lands at the end.
      // The file becomes abcdXY, and the first two bytes read back are "ab".
      ASSERT_TRUE(f.Escribe("XY", 2));
      f.Posiciona(0);
      char back[2] = {};
      ASSERT_TRUE(f.Lee(back, 2));
      // Only the first two bytes of the expected file are compared: read-update gives "aX",
      // write-update "XY", append "ab".
      EXPECT_EQ(std::string(back, 2), std::string(c.despues, 2));
      f.Cierra();
      EXPECT_EQ(ReadText(path), c.despues);
    }
  }
}

TEST(FicheroItvTemporal, WritesUnderTheTemporaryNameAndReplacesTheTargetAtClose) {
  fixture::TempDir dir;
  const std::string out = dir.Path("out.txt");
  WriteBytes(out, "old contents");
  for (std::int32_t extra : {0, FITV_DIRECTO}) {
    SCOPED_TRACE(extra);
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(out.c_str(), FITV_ESCRITURA | FITV_TEMPORAL | extra));
    // The target name is kept while the bytes go to the target name plus ".$$$".
    EXPECT_STREQ(f.NombreDestino(), out.c_str());
    EXPECT_TRUE(Exists(out + ".$$$"));
    ASSERT_TRUE(f.Escribe("new", 3));
    // Until Cierra, the target keeps its old contents; closing moves the temporary over it.
    EXPECT_EQ(ReadText(out), "old contents");
    f.Cierra();
    EXPECT_EQ(ReadText(out), "new");
    EXPECT_FALSE(Exists(out + ".$$$"));
    // Restores the target for the direct-mode round.
    WriteBytes(out, "old contents");
  }
}

TEST(FicheroItvTemporal, FailedWriteOrAppendLeavesTheTargetAlone) {
  fixture::TempDir dir;
  const std::string out = dir.Path("out.txt");
  WriteBytes(out, "keep");
  {
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(out.c_str(), FITV_ESCRITURA | FITV_TEMPORAL));
    ASSERT_TRUE(f.Escribe("partial", 7));
    // A null source fails. Closing after that leaves the target alone and keeps the temporary file
    // with what was written.
    EXPECT_FALSE(f.Escribe(nullptr, 4));
  }  // the destructor closes
  EXPECT_EQ(ReadText(out), "keep");
  EXPECT_EQ(ReadText(out + ".$$$"), "partial");
  {
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(out.c_str(), FITV_ANADIR | FITV_TEMPORAL));
    // Append with the temporary flag leaves the target as it was, even after a successful write.
    ASSERT_TRUE(f.Escribe("+", 1));
  }
  EXPECT_EQ(ReadText(out), "keep");
  // A later open without the flag forgets the earlier target.
  {
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(out.c_str(), FITV_ESCRITURA | FITV_TEMPORAL));
    // Closing this empty temporary replaces the target, which is why the target reads empty below.
    f.Cierra();
    ASSERT_TRUE(f.Abre(dir.Path("other").c_str(), FITV_ESCRITURA));
    // Opening without the flag clears the target name, so the write goes straight to the new path.
    EXPECT_STREQ(f.NombreDestino(), "");
    ASSERT_TRUE(f.Escribe("o", 1));
  }
  EXPECT_EQ(ReadText(out), "");
  EXPECT_EQ(ReadText(dir.Path("other")), "o");
}

TEST(FicheroItvVentana, SmallFileIsLoadedWholeAndServedFromMemory) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f100");
  const std::string data = Pattern(100);
  WriteBytes(path, data);
  TFicheroITV f;
  // A file smaller than 65536 bytes gets a buffer of exactly its size, loaded whole at open.
  ASSERT_TRUE(f.Abre(path.c_str(), kBuffered));
  ASSERT_TRUE(f.VentanaActiva());
  EXPECT_EQ(f.TamanoBuffer(), 100);
  EXPECT_EQ(f.InicioVentana(), 0);
  EXPECT_EQ(f.FinVentana(), 100);
  EXPECT_EQ(f.BytesCargadosEnVentana(), 100);

  // Direct-mode readers share reading only: Windows keeps the bytes as they were.
  EXPECT_EQ(Overwrite(path, 90, std::string(10, 'Q')), !support::kWindows);
  f.Posiciona(95);
  char buf[5];
  ASSERT_TRUE(f.Lee(buf, 5));
  EXPECT_EQ(std::string(buf, 5), data.substr(95, 5));  // not the bytes now on disk
  EXPECT_EQ(f.BytesCargadosEnVentana(), 100);
  // Reading 5 bytes from 95 ends at 100, the file size, which counts as the end in this mode.
  EXPECT_EQ(f.Posicion(), 100);
  EXPECT_TRUE(f.FinArchivo());
}

TEST(FicheroItvVentana, LargeFileWindowMovesWithThePosition) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f200k");
  const std::string data = Pattern(200000);
  WriteBytes(path, data);
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(path.c_str(), kBuffered));
  // Larger files get a fixed 65536-byte buffer, filled from offset 0 at open.
  EXPECT_EQ(f.TamanoBuffer(), 65536);
  EXPECT_EQ(f.InicioVentana(), 0);
  EXPECT_EQ(f.FinVentana(), 65536);
  EXPECT_EQ(f.Longitud(), 200000);
  EXPECT_EQ(f.Longitud64(), 200000);

  // A jump outside the window reloads it from the new position, so it ends at 70000 + 65536 =
  // 135536.
  f.Posiciona64(70000);
  EXPECT_EQ(f.InicioVentana(), 70000);
  EXPECT_EQ(f.FinVentana(), 135536);
  EXPECT_EQ(f.Posicion64(), 70000);
  char buf[8];
  ASSERT_TRUE(f.Lee(buf, 8));
  EXPECT_EQ(std::string(buf, 8), data.substr(70000, 8));

  // A move inside the window does not reload it.
  const std::int64_t loaded = f.BytesCargadosEnVentana();
  f.Posiciona(100000);
  ASSERT_TRUE(f.Lee(buf, 8));
  EXPECT_EQ(std::string(buf, 8), data.substr(100000, 8));
  EXPECT_EQ(f.BytesCargadosEnVentana(), loaded);

  // At the window end: no reload until the next read.
  f.PosicionaEnBuffer(135536);
  EXPECT_EQ(f.InicioVentana(), 70000);
  EXPECT_EQ(f.BytesCargadosEnVentana(), loaded);
  ASSERT_TRUE(f.Lee(buf, 1));
  EXPECT_EQ(buf[0], data[135536]);
  EXPECT_EQ(f.InicioVentana(), 135536);
  EXPECT_EQ(f.FinVentana(), 200000);
}

TEST(FicheroItvVentana, ReadsNeverReachPastTheValidBytes) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f200k");
  const std::string data = Pattern(200000);
  WriteBytes(path, data);
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(path.c_str(), kBuffered));
  char buf[70000];

  // Two bytes remain at 199998. Asking for four fails, and the following two-byte read still
  // starts at 199998, so the failed read did not move the position.
  f.Posiciona64(199998);
  EXPECT_FALSE(f.Lee(buf, 4));
  ASSERT_TRUE(f.Lee(buf, 2));
  EXPECT_EQ(std::string(buf, 2), data.substr(199998));
  EXPECT_TRUE(f.FinArchivo());

  // A reload past the end keeps the last buffer-size bytes and the asked position.
  f.Posiciona64(250000);
  // The window becomes 134464 to 200000 while the position stays at 250000, where any read fails.
  EXPECT_EQ(f.InicioVentana(), 200000 - 65536);
  EXPECT_EQ(f.FinVentana(), 200000);
  EXPECT_EQ(f.Posicion64(), 250000);
  EXPECT_FALSE(f.Lee(buf, 1));

  // Exactly the buffer size bypasses the window and reports what the system delivered.
  f.Posiciona64(10);
  const std::int64_t start = f.InicioVentana();
  ASSERT_TRUE(f.Lee(buf, 65536));
  EXPECT_EQ(std::memcmp(buf, data.data() + 10, 65536), 0);
  // The window is untouched, and the position advances by the full 65536.
  EXPECT_EQ(f.InicioVentana(), start);
  EXPECT_EQ(f.Posicion64(), 10 + 65536);
  f.Posiciona64(150000);
  // From 150000 only 50000 bytes remain, so a 65536-byte read fails.
  EXPECT_FALSE(f.Lee(buf, 65536));

  TFicheroITV small;
  WriteBytes(dir.Path("f100"), Pattern(100));
  ASSERT_TRUE(small.Abre(dir.Path("f100").c_str(), kBuffered));
  small.Posiciona(98);
  // For the small file the buffer is 100 bytes. Five bytes from 98 overrun and fail, 100 bytes
  // equal the buffer size and are read directly, and one more byte then fails.
  EXPECT_FALSE(small.Lee(buf, 5));
  small.Posiciona(0);
  ASSERT_TRUE(small.Lee(buf, 100));  // the buffer size: straight from the system
  EXPECT_EQ(std::string(buf, 100), Pattern(100));
  EXPECT_FALSE(small.Lee(buf, 1));
}

TEST(FicheroItvVentana, EmptyFileHasAnEmptyBuffer) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("empty"), "");
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(dir.Path("empty").c_str(), kBuffered));
  EXPECT_TRUE(f.VentanaActiva());
  // An empty file still has an active window, of size 0. Refilling fails, a one-byte read fails, a
  // zero-byte read succeeds, and LeeCaracter gives 0.
  EXPECT_EQ(f.TamanoBuffer(), 0);
  EXPECT_FALSE(f.RellenaBuffer(0));
  char c;
  EXPECT_FALSE(f.Lee(&c, 1));
  EXPECT_TRUE(f.Lee(&c, 0));
  EXPECT_TRUE(f.FinArchivo());
  EXPECT_EQ(f.LeeCaracter(), 0);
}

TEST(FicheroItvVentana, WritesAreSeenByLaterReads) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f");
  const std::string data = Pattern(1000);
  WriteBytes(path, data);
  TFicheroITV f;
  // The first read loads the window, so the write at 500 must reach the loaded bytes for the reads
  // below to see it.
  ASSERT_TRUE(f.Abre(path.c_str(), kBuffered | FITV_ACTUALIZA));
  char buf[16];
  ASSERT_TRUE(f.Lee(buf, 16));
  f.Posiciona(500);
  ASSERT_TRUE(f.Escribe("XYZ", 3));
  // Writing advances the position as reading does: 500 + 3.
  EXPECT_EQ(f.Posicion(), 503);
  ASSERT_TRUE(f.Lee(buf, 2));
  EXPECT_EQ(std::string(buf, 2), data.substr(503, 2));
  f.Posiciona(498);
  ASSERT_TRUE(f.Lee(buf, 7));
  // Seven bytes from 498 mix two old bytes, the written XYZ, and two old bytes after it.
  EXPECT_EQ(std::string(buf, 7), data.substr(498, 2) + "XYZ" + data.substr(503, 2));
  f.Cierra();
  // The write reaches the disk by the time the file is closed.
  EXPECT_EQ(ReadText(path).substr(500, 3), "XYZ");
}

TEST(FicheroItvPosicion, StreamLengthKeepsThePositionAndEndNeedsAFailedRead) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("f"), Pattern(100));
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(dir.Path("f").c_str(), FITV_LECTURA));
  f.Posiciona(40);
  // In stream mode, Longitud leaves the position where it was.
  EXPECT_EQ(f.Longitud(), 100);
  EXPECT_EQ(f.Longitud64(), 100);
  EXPECT_EQ(f.Posicion(), 40);
  EXPECT_EQ(f.Posicion64(), 40);
  char buf[60];
  ASSERT_TRUE(f.Lee(buf, 60));
  // Reading exactly to the end does not set the end flag; only a failed read does, and LeeCaracter
  // then returns 0xFF as a char.
  EXPECT_FALSE(f.FinArchivo());
  EXPECT_EQ(f.LeeCaracter(), static_cast<char>(0xFF));
  EXPECT_TRUE(f.FinArchivo());
}

TEST(FicheroItvPosicion, DirectEndIsTheSizeAtOpen) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("f"), Pattern(100));
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(dir.Path("f").c_str(), FITV_LECTURA | FITV_DIRECTO));
  char buf[100];
  ASSERT_TRUE(f.Lee(buf, 99));
  // In direct mode the end is the position reaching the size seen at open. 99 bytes fall short of
  // it, 100 reach it, and LeeCaracter then gives 0.
  EXPECT_FALSE(f.FinArchivo());
  ASSERT_TRUE(f.Lee(buf, 1));
  EXPECT_TRUE(f.FinArchivo());
  EXPECT_EQ(f.LeeCaracter(), 0);
  f.Posiciona(10);
  EXPECT_EQ(f.Posicion(), 10);
  EXPECT_EQ(f.Longitud(), 100);
  EXPECT_EQ(f.Posicion(), 10);

  TFicheroITV w;
  ASSERT_TRUE(w.Abre(dir.Path("w").c_str(), FITV_ESCRITURA | FITV_DIRECTO));
  // A new file has size 0 at open, so it reports the end at once. It still does after writing
  // three bytes and returning to 0.
  EXPECT_TRUE(w.FinArchivo());
  ASSERT_TRUE(w.Escribe("abc", 3));
  w.Posiciona(0);
  EXPECT_TRUE(w.FinArchivo());
}

TEST(FicheroItvPosicion, DirectAppendNeverOverwrites) {
  fixture::TempDir dir;
  const std::string path = dir.Path("f");
  WriteBytes(path, "abc");
  TFicheroITV f;
  ASSERT_TRUE(f.Abre(path.c_str(), FITV_ANADIR | FITV_DIRECTO));
  // Direct append starts at position 0 and reads from there, yet each write lands at the current
  // end regardless of Posiciona.
  EXPECT_EQ(f.Posicion(), 0);
  char c = 0;
  ASSERT_TRUE(f.Lee(&c, 1));
  EXPECT_EQ(c, 'a');
  ASSERT_TRUE(f.Escribe("de", 2));
  f.Posiciona(0);
  ASSERT_TRUE(f.Escribe("f", 1));
  f.Cierra();
  EXPECT_EQ(ReadText(path), "abcdef");

  ASSERT_TRUE(f.Abre(dir.Path("new").c_str(), FITV_ANADIR | FITV_DIRECTO));  // created when absent
  ASSERT_TRUE(f.Escribe("n", 1));
  f.Cierra();
  EXPECT_EQ(ReadText(dir.Path("new")), "n");
}

TEST(FicheroItvPosicion, PositionsPastFourGibibytes) {
  fixture::TempDir dir;
  const std::string path = dir.Path("big");
  // 2^32 is 4294967296. The sparse file is 12 bytes longer, with MARK in its last four.
  const std::int64_t base = std::int64_t{1} << 32;
  if (!support::MakeSparseFile(path, base + 12)) GTEST_SKIP() << "no sparse files here";
  ASSERT_TRUE(Overwrite(path, base + 8, "MARK"));
  for (std::int32_t modo : {FITV_LECTURA, FITV_LECTURA | FITV_DIRECTO, kBuffered}) {
    SCOPED_TRACE(modo);
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(path.c_str(), modo));
    EXPECT_EQ(f.Longitud64(), base + 12);
    EXPECT_EQ(f.Longitud(), 12);  // the low 32 bits
    f.Posiciona64(base + 8);
    EXPECT_EQ(f.Posicion64(), base + 8);
    // The 32-bit position keeps only the low bits, so base + 8 reads as 8.
    EXPECT_EQ(f.Posicion(), 8);
    char buf[4] = {};
    ASSERT_TRUE(f.Lee(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "MARK");
  }
}

// Records every underlying transfer of a chunked one.
class CountingFile : public TFicheroITV {
 public:
  std::vector<std::int32_t> reads;
  std::vector<std::int32_t> writes;
  // Records only calls made without a progress object. The test expects these to be the per-chunk
  // transfers its chunked call issues, while the outer call carries one.
  bool Lee(void* destino, std::int32_t n, TProgresoES* progreso, std::int32_t bloque) override {
    if (progreso == nullptr) reads.push_back(n);
    return TFicheroITV::Lee(destino, n, progreso, bloque);
  }
  bool Escribe(const void* datos, std::int32_t n, TProgresoES* progreso, std::int32_t bloque) override {
    if (progreso == nullptr) writes.push_back(n);
    return TFicheroITV::Escribe(datos, n, progreso, bloque);
  }
};

TEST(FicheroItvBloques, ChunkedTransfersReportProgressAndStopOnCancel) {
  fixture::TempDir dir;
  const std::string data = Pattern(100000);
  for (std::int32_t modo : {0, FITV_DIRECTO}) {
    SCOPED_TRACE(modo);
    const std::string path = dir.Path("f" + std::to_string(modo));
    {
      CountingFile w;
      ASSERT_TRUE(w.Abre(path.c_str(), FITV_ESCRITURA | modo));
      TProgresoES progreso;
      // Block sizes 0 and -1 both give 32000-byte chunks: 100000 = 3 x 32000 + 4000.
      ASSERT_TRUE(w.Escribe(data.data(), 100000, &progreso, 0));
      EXPECT_EQ(w.writes, (std::vector<std::int32_t>{32000, 32000, 32000, 4000}));
      EXPECT_EQ(progreso.Hechos, 100000);
      EXPECT_EQ(progreso.Total, 100000);
    }
    ASSERT_EQ(ReadText(path), data);

    CountingFile r;
    ASSERT_TRUE(r.Abre(path.c_str(), FITV_LECTURA | modo));
    std::vector<char> buf(100000);
    TProgresoES progreso;
    int marker = 7;
    progreso.Usuario = &marker;
    ASSERT_TRUE(r.Lee(buf.data(), 100000, &progreso, -1));
    EXPECT_EQ(r.reads, (std::vector<std::int32_t>{32000, 32000, 32000, 4000}));
    EXPECT_EQ(progreso.Hechos, 100000);
    // The user pointer in the progress object passes through untouched.
    EXPECT_EQ(progreso.Usuario, &marker);
    EXPECT_EQ(std::memcmp(buf.data(), data.data(), 100000), 0);

    r.Posiciona(0);
    r.reads.clear();
    // Cancelling before the call still lets the first chunk through: one 32000-byte read, then
    // failure.
    progreso.Cancelar = true;
    EXPECT_FALSE(r.Lee(buf.data(), 100000, &progreso, -1));
    EXPECT_EQ(r.reads, (std::vector<std::int32_t>{32000}));
    EXPECT_EQ(progreso.Hechos, 32000);

    // A chunk the file cannot fill ends the transfer with a failure.
    r.Posiciona(50000);
    progreso.Cancelar = false;
    // With 30000-byte chunks from 50000, the first chunk reads to 80000 and the second finds only
    // 20000. Hechos stops at 30000 while Total stays at 100000.
    EXPECT_FALSE(r.Lee(buf.data(), 100000, &progreso, 30000));
    EXPECT_EQ(progreso.Hechos, 30000);
    EXPECT_EQ(progreso.Total, 100000);

    progreso.Hechos = 5;
    // A zero-length transfer succeeds and resets both counters to 0.
    EXPECT_TRUE(r.Lee(buf.data(), 0, &progreso, -1));
    EXPECT_EQ(progreso.Hechos, 0);
    EXPECT_EQ(progreso.Total, 0);
  }
}

TEST(FicheroItvLee, ShortAndInvalidTransfersFail) {
  fixture::TempDir dir;
  WriteBytes(dir.Path("f"), "abc");
  for (std::int32_t modo : {FITV_LECTURA, FITV_LECTURA | FITV_DIRECTO, kBuffered}) {
    SCOPED_TRACE(modo);
    TFicheroITV f;
    ASSERT_TRUE(f.Abre(dir.Path("f").c_str(), modo));
    char buf[8];
    // In every mode a negative length fails, and so does asking for 8 bytes of a 3-byte file.
    EXPECT_FALSE(f.Lee(buf, -1));
    EXPECT_FALSE(f.Lee(buf, 8));
  }
}

}  // namespace
