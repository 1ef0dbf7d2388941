/* The host's view of the TIFF raster plug-in: records, callbacks, entry points.
 * Plain C where it can be; the two typed exports are C++ only. */
#ifndef ZELTOPLUGIN_TIFF_H
#define ZELTOPLUGIN_TIFF_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Exports when the module itself is built (ZELTO_BUILDING_MODULE); a host
 * that links an import library gets imports, and one that loads the module by
 * name only uses the declarations' types. */
#if defined(ZELTO_BUILDING_MODULE)
#if defined(_WIN32)
#define ZELTO_EXPORT __declspec(dllexport)
#else
/* Default visibility keeps the entry points in the dynamic symbol table even when the module is
   compiled with -fvisibility=hidden. */
#define ZELTO_EXPORT __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
/* A Windows host that links the import library reaches the entry points through its import table;
   elsewhere the macro stays empty. */
#define ZELTO_EXPORT __declspec(dllimport)
#else
#define ZELTO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host lays these out byte by byte; BitsPerPixel of TOpenRaster sits at offset 21. */
#pragma pack(push, 1)

typedef struct TTextCallback {
  /* Called with the record itself as self, so one function can serve several records; the module
     sees only this one slot. */
  void (*Send)(struct TTextCallback* self, const char* text);
} TTextCallback;

struct TProgress;
typedef struct TProgressOps {
  void (*SetTotal)(struct TProgress* self, int32_t lines);
  void (*Advance)(struct TProgress* self, int32_t lines);
  /* Holds the third slot so that IsCancelled stays fourth; the size asserts below count exactly
     four pointer-sized slots. */
  void (*Unused2)(struct TProgress* self);
  unsigned char (*IsCancelled)(struct TProgress* self);
} TProgressOps;

/* Carries only the pointer to the host's table; each operation is called through Ops with this
   record as self. */
typedef struct TProgress {
  const TProgressOps* Ops;
} TProgress;

/* Four bytes in blue, green, red, reserved order; the size assert below keeps an array of entries
   free of gaps. */
typedef struct TPaletteEntry {
  uint8_t Blue;
  uint8_t Green;
  uint8_t Red;
  uint8_t Reserved;
} TPaletteEntry;

typedef struct TOpenRaster {
  /* HostOwned arrays are byte gaps declared only to keep the next field at the host's offset; each
     name gives the 32-bit offset where the gap starts. */
  uint8_t HostOwned0[4];
  void* Reader;
  uint32_t Width;
  int32_t Height;
  uint8_t Opened;
  /* Opened is one byte, so these four bytes leave BitsPerPixel unaligned at 21 with 4-byte
     pointers and at 25 with 8-byte ones; the packing keeps it there. */
  uint8_t HostOwned17[4];
  int32_t BitsPerPixel;
} TOpenRaster;

typedef struct TZoneBitmap {
  uint8_t HostOwned0[8];
  void (*Allocate)(struct TZoneBitmap* self);
  int32_t Width;
  int32_t Height;
  int32_t BitsPerPixel;
  int32_t PaletteCount;
  /* Entries are TPaletteEntry records here, while TSaveRaster takes its palette as 32-bit words;
     both use four bytes per entry. */
  TPaletteEntry* Palette;
  void* Bits;
} TZoneBitmap;

typedef struct TSaveRaster {
  uint8_t HostOwned0[8];
  int32_t Width;
  int32_t Height;
  int32_t BitsPerPixel;
  int32_t PaletteCount;
  const uint32_t* Palette;
  /* Word28, Word32 and Word40 are named by their 32-bit offsets; with 8-byte pointers each sits
     four bytes later, Word28 at 32. */
  int32_t Word28;
  int32_t Word32;
  int32_t LineBitsPerPixel;
  int32_t Word40;
  int32_t GeoEmbedded;
  uint8_t HostOwned48[4];
  const char* Calibration;
  void* Writer;
} TSaveRaster;

typedef struct TSaveLines {
  uint8_t HostOwned0[8];
  /* Trusted: Bits must hold |LineCount| rows of RowBytes(Width, LineBitsPerPixel)
     bytes. The module has no way to check the size of the host's buffer. */
  int32_t LineCount;
  /* Twelve host bytes put Bits at offset 24 in both builds, as no pointer comes before it. */
  uint8_t HostOwned12[12];
  void* Bits;
} TSaveLines;

#pragma pack(pop)

#if defined(__cplusplus)
/* Both forms take a condition and a message, so these asserts and those in GeoTiffDLL.h work in C
   and C++. */
#define ZELTO_STATIC_ASSERT static_assert
#else
#define ZELTO_STATIC_ASSERT _Static_assert
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The host's documented layout. */
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Reader) == 4, "TOpenRaster.Reader");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Width) == 8, "TOpenRaster.Width");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Height) == 12, "TOpenRaster.Height");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Opened) == 16, "TOpenRaster.Opened");
/* 21 = Opened at 16, one byte, then the four HostOwned17 bytes; losing the packing fails the build
   here. */
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, BitsPerPixel) == 21, "TOpenRaster.BitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Allocate) == 8, "TZoneBitmap.Allocate");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Width) == 12, "TZoneBitmap.Width");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Height) == 16, "TZoneBitmap.Height");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, BitsPerPixel) == 20, "TZoneBitmap.BitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, PaletteCount) == 24, "TZoneBitmap.PaletteCount");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Palette) == 28, "TZoneBitmap.Palette");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Bits) == 32, "TZoneBitmap.Bits");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Width) == 8, "TSaveRaster.Width");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Height) == 12, "TSaveRaster.Height");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, BitsPerPixel) == 16, "TSaveRaster.BitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, PaletteCount) == 20, "TSaveRaster.PaletteCount");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Palette) == 24, "TSaveRaster.Palette");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Word28) == 28, "TSaveRaster.Word28");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Word32) == 32, "TSaveRaster.Word32");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, LineBitsPerPixel) == 36, "TSaveRaster.LineBitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Word40) == 40, "TSaveRaster.Word40");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, GeoEmbedded) == 44, "TSaveRaster.GeoEmbedded");
/* 52 = GeoEmbedded at 44, plus its 4 bytes, plus the 4 HostOwned48 bytes. */
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Calibration) == 52, "TSaveRaster.Calibration");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Writer) == 56, "TSaveRaster.Writer");
ZELTO_STATIC_ASSERT(offsetof(TSaveLines, LineCount) == 8, "TSaveLines.LineCount");
ZELTO_STATIC_ASSERT(offsetof(TSaveLines, Bits) == 24, "TSaveLines.Bits");
ZELTO_STATIC_ASSERT(sizeof(TProgressOps) == 16, "TProgress table of four slots");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* Same field order, 8-byte pointers. */
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Reader) == 4, "TOpenRaster.Reader");
/* The 8-byte Reader moves Width from 8 to 12; packing adds no padding, so each later TOpenRaster
   field moves by exactly 4. */
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Width) == 12, "TOpenRaster.Width");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Height) == 16, "TOpenRaster.Height");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, Opened) == 20, "TOpenRaster.Opened");
ZELTO_STATIC_ASSERT(offsetof(TOpenRaster, BitsPerPixel) == 25, "TOpenRaster.BitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Allocate) == 8, "TZoneBitmap.Allocate");
/* The 8-byte Allocate moves Width to 16; Height and BitsPerPixel, not checked here, follow at 20
   and 24. */
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Width) == 16, "TZoneBitmap.Width");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, PaletteCount) == 28, "TZoneBitmap.PaletteCount");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Palette) == 32, "TZoneBitmap.Palette");
ZELTO_STATIC_ASSERT(offsetof(TZoneBitmap, Bits) == 40, "TZoneBitmap.Bits");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Palette) == 24, "TSaveRaster.Palette");
/* The 8-byte Palette at 24 pushes Word28 to 32, so its name no longer matches its offset. */
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Word28) == 32, "TSaveRaster.Word28");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, LineBitsPerPixel) == 40, "TSaveRaster.LineBitsPerPixel");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, GeoEmbedded) == 48, "TSaveRaster.GeoEmbedded");
/* 56 = GeoEmbedded at 48, plus 4, plus HostOwned48's 4 bytes; the 8-byte Calibration then puts
   Writer at 64. */
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Calibration) == 56, "TSaveRaster.Calibration");
ZELTO_STATIC_ASSERT(offsetof(TSaveRaster, Writer) == 64, "TSaveRaster.Writer");
ZELTO_STATIC_ASSERT(offsetof(TSaveLines, Bits) == 24, "TSaveLines.Bits");
ZELTO_STATIC_ASSERT(sizeof(TProgressOps) == 32, "TProgress table of four slots");
#endif
ZELTO_STATIC_ASSERT(sizeof(TPaletteEntry) == 4, "TPaletteEntry");

/* Every entry point is also exported with a leading underscore. */
ZELTO_EXPORT int32_t ZeltoPlugIn_Version(void);
ZELTO_EXPORT bool ZeltoPlugIn_Init(void);
ZELTO_EXPORT const char* ZeltoPlugIn_VersionStr(void);
ZELTO_EXPORT const char* ZeltoPlugIn_GetTipoArchivos(void);

ZELTO_EXPORT bool ZeltoPlugIn_Abre_Raster(const char* path, TOpenRaster* raster, TTextCallback* errors);
/* The zone is bounded by x0, x1, y0 and y1, its size arrives through two pointers, and the result
   is an int32 rather than a bool. */
ZELTO_EXPORT int32_t ZeltoPlugIn_Abre_Zona(TOpenRaster* raster, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                           const int32_t* zoneWidth, const int32_t* zoneHeight,
                                           TZoneBitmap* bitmap, TTextCallback* errors, TProgress* progress);
ZELTO_EXPORT void ZeltoPlugIn_Cierra_Raster(TOpenRaster* raster);

/* Create, AddLines and Close all take the same TSaveRaster; only AddLines also takes a TProgress,
   and Close takes no error callback. */
ZELTO_EXPORT bool ZeltoPlugIn_Save_Raster_Create(const char* path, TSaveRaster* save, TTextCallback* errors);
ZELTO_EXPORT bool ZeltoPlugIn_Save_Raster_AddLines(TSaveRaster* save, TSaveLines* lines, TProgress* progress,
                                                   TTextCallback* errors);
ZELTO_EXPORT bool ZeltoPlugIn_Save_Raster_Close(TSaveRaster* save);

ZELTO_EXPORT bool ZeltoPlugIn_Lee_Calibracion(const char* path, TTextCallback* output, TTextCallback* errors);

#ifdef __cplusplus
}

/* Typed export (symbol _Z14Get_TIFF_Errorv; in the Windows DLL also
 * @Get_TIFF_Error$qv): the last libtiff error text, never freed by the host. */
ZELTO_EXPORT char* Get_TIFF_Error();
#endif

#endif
