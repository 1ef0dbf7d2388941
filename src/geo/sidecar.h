// Georeference kept beside a TIFF rather than in it: GDAL's `name.tif.aux.xml`
// (<GeoTransform> and <SRS>), a world file (`name.tfw`, `name.tifw`,
// `name.wld`, in any letter case) and an ESRI `name.prj`. Files are opened
// only when they are regular files.
#ifndef ZELTO_GEO_SIDECAR_H
#define ZELTO_GEO_SIDECAR_H

#include <string>

namespace geo {

// GDAL's geotransform: x = t0 + t1 col + t2 row, y = t3 + t4 col + t5 row,
// col and row counted from the outer corner of the first pixel.
struct Sidecars {
  bool auxTransform = false;  // the .aux.xml's <GeoTransform>
  double aux[6] = {0, 0, 0, 0, 0, 0};
  bool worldTransform = false;  // the first world file that holds six numbers
  double world[6] = {0, 0, 0, 0, 0, 0};
  std::string auxSrs;  // the .aux.xml's system, as written there (WKT), "" when none
  std::string prjSrs;  // the .prj's text, "" when none
};

// What lies beside `path`: its .aux.xml, the first of the world files .tfw,
// .tifw (the extension and 'w') and .wld that holds six numbers, its .prj.
Sidecars ReadSidecars(const std::string& path);

// The six numbers of a world file's text (x size, row turn, column turn,
// y size, then x and y of the first pixel's centre) as a geotransform;
// false when the text does not start with six numbers.
bool WorldFileTransform(const std::string& text, double transform[6]);

// The <GeoTransform> and <SRS> of a GDAL .aux.xml's text, entities decoded.
bool AuxXmlTransform(const std::string& text, double transform[6]);
std::string AuxXmlSrs(const std::string& text);

}  // namespace geo

#endif
