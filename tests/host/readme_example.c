/* Loads the plug-in by path, opens a TIFF, reads it whole into a host bitmap. */
#include <stdio.h>
#include <stdlib.h>

#include "ZeltoPlugIn_TIFF.h"

#ifdef _WIN32
#include <windows.h>
/* On Windows the dl* calls are mapped onto LoadLibraryA, GetProcAddress and FreeLibrary, so main
   uses one spelling on both systems; the flags argument is dropped. */
#define dlopen(path, flags) (void*)LoadLibraryA(path)
#define dlsym(module, name) (void*)GetProcAddress((HMODULE)(module), name)
#define dlclose(module) FreeLibrary((HMODULE)(module))
#define dlerror() "cannot load the module"
#else
#include <dlfcn.h>
#endif

static void Print(TTextCallback* self, const char* text) { (void)self; fprintf(stderr, "plug-in: %s\n", text); }

static void Allocate(TZoneBitmap* b) {  /* rows padded to 4 bytes, |Height| of them */
  /* Bits per row are rounded up to whole 32-bit words; for example Width 10 at 24 bits gives (240
     + 31) / 32 * 4 = 32 bytes, so 30 bytes of pixels plus 2 of padding. */
  size_t stride = ((size_t)b->Width * b->BitsPerPixel + 31) / 32 * 4;
  /* Height may be negative for top-down rows, so its magnitude is the row count; calloc zeroes the
     padding. */
  b->Bits = calloc(stride, (size_t)(b->Height < 0 ? -b->Height : b->Height));
}

/* Progress is ignored and IsCancelled always answers 0, so the read is never cancelled. */
static void SetTotal(TProgress* p, int32_t lines) { (void)p; (void)lines; }
static void Advance(TProgress* p, int32_t lines) { (void)p; (void)lines; }
static void Unused(TProgress* p) { (void)p; }
static unsigned char IsCancelled(TProgress* p) { (void)p; return 0; }

int main(int argc, char** argv) {
  if (argc != 3) { fprintf(stderr, "usage: %s ZeltoPlugIn_TIFF.so|.dll FILE.tif\n", argv[0]); return 2; }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) { fprintf(stderr, "%s\n", dlerror()); return 1; }
  /* Hosts resolve the entry points under their underscore names. */
  __typeof__(ZeltoPlugIn_Abre_Raster)* open = (__typeof__(ZeltoPlugIn_Abre_Raster)*)dlsym(module, "_ZeltoPlugIn_Abre_Raster");
  __typeof__(ZeltoPlugIn_Abre_Zona)* zone = (__typeof__(ZeltoPlugIn_Abre_Zona)*)dlsym(module, "_ZeltoPlugIn_Abre_Zona");
  __typeof__(ZeltoPlugIn_Cierra_Raster)* close = (__typeof__(ZeltoPlugIn_Cierra_Raster)*)dlsym(module, "_ZeltoPlugIn_Cierra_Raster");
  if (!open || !zone || !close) { fprintf(stderr, "missing entry point\n"); return 1; }

  TTextCallback errors = {Print};
  static const TProgressOps ops = {SetTotal, Advance, Unused, IsCancelled};
  TProgress progress = {&ops};
  TOpenRaster raster = {0};
  if (!open(argv[2], &raster, &errors)) return 1;
  int32_t w = (int32_t)raster.Width, h = -raster.Height;  /* Height comes negative: rows top-down */
  printf("%d x %d, %d bits per pixel\n", w, h, raster.BitsPerPixel);

  TZoneBitmap bitmap = {{0}, Allocate, 0, 0, 0, 0, NULL, NULL};
  /* Output size equal to the source span asks for one pixel per source pixel. */
  int32_t ok = zone(&raster, 0, w, 0, h, &w, &h, &bitmap, &errors, &progress);  /* whole image, row for row */
  if (ok && bitmap.BitsPerPixel >= 24) {
    const unsigned char* p = (const unsigned char*)bitmap.Bits;  /* blue, green, red */
    printf("top-left pixel: red %d, green %d, blue %d\n", p[2], p[1], p[0]);
  }
  /* Bits stays NULL from the initializer if Allocate never ran, and free(NULL) does nothing. */
  free(bitmap.Bits);
  close(&raster);
  dlclose(module);
  return ok ? 0 : 1;
}
